#pragma once

#include <QHash>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include "render/contentslot.h"
#include "render/contentview.h"

class AppSettings;
class QQuickItem;

// The template's own background: its CSS gradient or colour over the whole template box.
class TemplateBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit TemplateBackground(QQuickItem *parent = nullptr);
    void setScreenSettings(const nlohmann::ordered_json &screenSettings);
    // Only the hex `backgroundColor` of the settings, white when it is absent or does not read.
    void setHexColourOnly(bool hexOnly);
    void paint(QPainter *painter) override;

private:
    nlohmann::ordered_json m_screenSettings = nlohmann::ordered_json::object();
    bool m_hexOnly = false;
};

// How a template sits in its view: the main screen's box of the design's ratio with its elements by
// zIndex, or the whole area with the elements in list order over a plain hex colour.
struct TemplateLayout {
    bool fillArea = false;
    bool byZIndex = true;
    bool hexBackgroundOnly = false;
};

// The full-screen view of a template: black page, the box of the design's aspect ratio (or the whole
// screen when the content fit is "stretch"), the background and one element view per element, stacked
// by zIndex. Each element lives in its own slot keyed by its identity, so a rebuild keeps its state.
class TemplateContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY layoutChanged)
    Q_PROPERTY(bool stretch READ stretch NOTIFY layoutChanged)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY layoutChanged)
public:
    // nullptr settings: AppSettings::instance().
    explicit TemplateContent(const ContentArgs &args, AppSettings *settings = nullptr, QObject *parent = nullptr);
    TemplateContent(const ContentArgs &args, TemplateLayout layout, AppSettings *settings = nullptr,
                    QObject *parent = nullptr);
    ~TemplateContent() override;

    static QUrl component();
    void update(const ContentArgs &args);

    Q_INVOKABLE void attachCanvas(QQuickItem *canvas);
    Q_INVOKABLE void attachBackground(TemplateBackground *background);

    double aspectRatio() const { return m_aspectRatio; }
    bool stretch() const { return m_stretch; }
    // What shows beside the design's box: white under a playlist's item, black full screen.
    QColor backdrop() const { return inPlaylist() ? QColor(Qt::white) : QColor(Qt::black); }
    // The element slots from bottom to top, keyed as shown.
    QStringList elementKeys() const { return m_order; }
    ContentSlot *elementSlot(const QString &key) const { return m_slots.value(key); }

    // The elements in drawing order: ascending zIndex (absent counts as 0), equal ones as given.
    static nlohmann::ordered_json sortedElements(const nlohmann::ordered_json &templateElements);
    // "template_element_" + the element's identity.
    static QString elementKey(const nlohmann::ordered_json &element);
    // The design's on-screen ratio from its screen settings.
    static double aspectRatioOf(const nlohmann::ordered_json &screenSettings, QString *text = nullptr);
    // A playlist item's ratio: a number, or a text "W/H"; 16/9 for anything else.
    static double playlistAspectRatioOf(const nlohmann::ordered_json &screenSettings);

Q_SIGNALS:
    void layoutChanged();

private:
    void rebuild();
    void fitSlots();

    ContentArgs m_args;
    // A playlist's item: list order, its own ratio reading, a hex fill on white.
    bool inPlaylist() const;
    TemplateLayout m_layout;
    QPointer<AppSettings> m_settings;
    QPointer<QQuickItem> m_canvas;
    QPointer<TemplateBackground> m_background;
    QHash<QString, QPointer<ContentSlot>> m_slots;
    QStringList m_order;
    double m_aspectRatio = 16.0 / 9.0;
    bool m_stretch = false;
};

// The template view for the registry (the default layout), or laid out otherwise.
ContentViewType templateContentView(TemplateLayout layout = {});
