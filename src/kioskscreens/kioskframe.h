#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/jsontext.h"
#include "kiosk/kioskmetrics.h"
#include "kioskscreens/kioskcorners.h"
#include "kioskscreens/kioskctx.h"

class ClockTimer;

namespace kioskscreens {

class KTextItem;

// The frame every kiosk screen stands in: the design's background layers (header, stripe, sheet, rules) and
// the corner items (logo, language switcher, clock) placed by the language's direction, with the language
// menu when the switcher opens it. Rebuilt from a fresh context.
class KioskFrame : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString design READ designText WRITE setDesignText NOTIFY changed)
    Q_PROPERTY(QString config READ configText WRITE setConfigText NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString logoUrl READ logoUrl WRITE setLogoUrl NOTIFY changed)
    Q_PROPERTY(bool welcome READ welcome WRITE setWelcome NOTIFY changed)
    Q_PROPERTY(bool showSwitcher READ showSwitcher WRITE setShowSwitcher NOTIFY changed)
    // The step's clock settings as JSON text ({"enabled": true, "position": "topRight"}); "" for none.
    Q_PROPERTY(QString clock READ clock WRITE setClock NOTIFY changed)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY rebuilt)
    // The footer note ("" for none) and the footer buttons at the start and end of the footer row ("back",
    // "startAgain", "booking").
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QStringList startButtons READ startButtons WRITE setStartButtons NOTIFY changed)
    Q_PROPERTY(QStringList endButtons READ endButtons WRITE setEndButtons NOTIFY changed)
public:
    explicit KioskFrame(QQuickItem *parent = nullptr);
    ~KioskFrame() override;

    // The context the frame draws with; its onLanguage receives the picked language.
    void setContext(const KioskCtx &ctx);
    const CornerPlan &corners() const { return m_plan; }
    // The screen's own layers, made again on every rebuild over the branch line and under the foot.
    using Layers = std::function<void(QQuickItem *layer, const kiosk::FrameMetrics &metrics)>;
    void setLayers(Layers layers);

    QString designText() const { return m_designText; }
    void setDesignText(const QString &text);
    QString configText() const { return m_configText; }
    void setConfigText(const QString &text);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    QString logoUrl() const { return m_logoUrl; }
    void setLogoUrl(const QString &url);
    bool welcome() const { return m_welcome; }
    void setWelcome(bool welcome);
    bool showSwitcher() const { return m_showSwitcher; }
    void setShowSwitcher(bool show);
    QString clock() const { return m_clockText; }
    void setClock(const QString &clock);
    bool menuOpen() const { return m_menuOpen; }
    QString note() const { return m_note; }
    void setNote(const QString &note);
    QStringList startButtons() const { return m_startButtons; }
    void setStartButtons(const QStringList &kinds);
    QStringList endButtons() const { return m_endButtons; }
    void setEndButtons(const QStringList &kinds);
    // Where the foot laid out its note text and its button row (for the screens and tests).
    QRectF noteRect() const { return m_noteRect; }
    QRectF buttonRowRect() const { return m_buttonRow; }
    // The branch line's text, "" when the frame shows none.
    QString branchLine() const { return m_branchLine; }

Q_SIGNALS:
    void changed();
    void rebuilt();
    void languagePicked(const QString &language);
    void footerTapped(const QString &kind);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void contextFromProperties();
    void rebuild();
    void buildChrome(QQuickItem *layer) const;
    QQuickItem *logoItem(QQuickItem *layer, const QColor &ink) const;
    QQuickItem *switcherItem(QQuickItem *layer, const QColor &ink);
    QQuickItem *clockItem(QQuickItem *layer, const QColor &ink);
    void buildMenu(QQuickItem *layer, const QString &position);
    void buildFoot(QQuickItem *layer);
    void buildBranchLine(QQuickItem *layer);
    QQuickItem *footerButton(QQuickItem *parent, const QString &kind);
    QColor inkFor(const QString &position) const;
    void pick(const QString &language);

    std::optional<KioskCtx> m_ctx;
    Layers m_layers;
    QString m_designText, m_configText, m_language = QStringLiteral("en"), m_logoUrl, m_clockText;
    bool m_welcome = false;
    bool m_showSwitcher = true;
    bool m_menuOpen = false;
    bool m_fromProperties = true;
    QString m_note;
    QStringList m_startButtons, m_endButtons;
    QRectF m_noteRect, m_buttonRow;
    QString m_branchLine;
    QPointer<QQuickItem> m_layer;
    CornerPlan m_plan;
    ClockTimer *m_clockTimer = nullptr;
    QPointer<KTextItem> m_clockLabel;
};

} // namespace kioskscreens
