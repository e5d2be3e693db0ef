#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "base/jsontext.h"
#include "kiosk/kioskstrings.h"
#include "kiosk/kiosktextfit.h"

namespace kioskscreens {

// Everything a kiosk screen draws with, made afresh on every rebuild from the kiosk's plain state: the
// resolved design, the configuration, the visitor's language and texts, the orientation and the branch.
class KioskCtx {
public:
    struct Inputs {
        OrderedJson design = OrderedJson::object();
        OrderedJson config = OrderedJson::object();
        QString language = QStringLiteral("en");
        OrderedJson strings = OrderedJson::object(); // the UI-strings document
        bool landscape = false;
        std::optional<QString> logoUrl;
        // The application's assets folder, where the built-in wordmark lives.
        QString assetsFolder;
        QString branchName;
        QString branchCode;
        std::function<void(const QString &)> onLanguage;
    };

    explicit KioskCtx(Inputs inputs);
    // The context for a kiosk space: landscape when it is wider than tall.
    static KioskCtx forSpace(Inputs inputs, const QSizeF &space);

    const OrderedJson &design() const { return m_in.design; }
    const OrderedJson &config() const { return m_in.config; }
    const QString &language() const { return m_in.language; }
    const kiosk::KioskStrings &strings() const { return m_strings; }
    bool landscape() const { return m_in.landscape; }
    const std::optional<QString> &logoUrl() const { return m_in.logoUrl; }
    const QString &assetsFolder() const { return m_in.assetsFolder; }
    const QString &branchName() const { return m_in.branchName; }
    const QString &branchCode() const { return m_in.branchCode; }
    void pickLanguage(const QString &code) const;

    std::optional<QString> cText() const;
    std::optional<QString> cSurface() const;
    std::optional<QString> cAccent() const;
    std::optional<QString> cMuted() const;
    QColor text() const;    // #161616 when absent
    QColor surface() const; // white
    QColor accent() const;  // #E4572E
    QColor muted() const;   // #77716A
    bool rtl() const;
    QString family() const;
    double margin() const;
    double screenW() const;
    double screenH() const;
    // The canvas: 1920 x 1080 in landscape, else 1080 x 1920.
    QSizeF canvasSize() const;
    QString defaultLanguage() const;
    QStringList languages() const;
    OrderedJson steps() const;
    OrderedJson step(const QString &name) const;

    struct StyleArgs {
        std::optional<QColor> color;
        std::optional<QString> family;
        double lineHeight = 1.5;
        bool tabular = false;
        double trackingEm = 0;
        double weight = 400;
    };
    kiosk::KioskTextStyle style(double size, const StyleArgs &args) const;
    kiosk::KioskTextStyle style(double size) const { return style(size, StyleArgs{}); }
    // A design or configuration text: a plain text as it is, a map by language, else "".
    QString t(const OrderedJson &value) const;

    KioskCtx withDesign(OrderedJson design) const;

private:
    std::optional<QString> textAt(const char *path) const;
    Inputs m_in;
    kiosk::KioskStrings m_strings;
};

// The context a screen draws with: room at the foot for a step's bottom clock (the welcome, priority and
// services screens pass their step's "clock" section, the others none), then the landscape geometry.
KioskCtx forScreen(const KioskCtx &ctx, const std::optional<OrderedJson> &clock);

} // namespace kioskscreens
