#pragma once

#include <QColor>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/elementtracker.h"
#include "render/templateelementcontext.h"

class AssetManager;
class Clock;
class IdentityManager;
class QQuickItem;
class SessionTracker;
class TemplateMediaSources;

struct TemplateclassParams {
    SessionTracker *sessionTracker = nullptr;
    QString templateId;
    nlohmann::ordered_json screenSettings = nlohmann::ordered_json::object();
    // The caller's connection, used until the element has its own record.
    ServerConnection server;
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    std::optional<QString> publishedRefId;
    std::optional<QDateTime> assignedAt;
};

// What the element state works with; empty parts are the process-wide ones.
struct TemplateclassServices {
    IdentityManager *identity = nullptr;
    AssetManager *assets = nullptr;
    Clock *clock = nullptr;
    ElementPlayReports reports;
    bool followApplicationState = true;
};

// One template element: its state (server record, splash, device location, the memos of its sources,
// its play tracker), its placement on the canvas and the frame around the content that the view
// registered for its element type draws.
class Templateclass : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template view")
    Q_PROPERTY(bool placed READ placed NOTIFY layoutChanged)
    // The content places itself on the whole template box, unframed.
    Q_PROPERTY(bool selfPlaced READ selfPlaced NOTIFY layoutChanged)
    Q_PROPERTY(double boxLeft READ boxLeft NOTIFY layoutChanged)
    Q_PROPERTY(double boxTop READ boxTop NOTIFY layoutChanged)
    Q_PROPERTY(double boxWidth READ boxWidth NOTIFY layoutChanged)
    Q_PROPERTY(double boxHeight READ boxHeight NOTIFY layoutChanged)
    Q_PROPERTY(double rotationDegrees READ rotationDegrees NOTIFY layoutChanged)
    Q_PROPERTY(bool flipH READ flipH NOTIFY layoutChanged)
    Q_PROPERTY(bool flipV READ flipV NOTIFY layoutChanged)
    Q_PROPERTY(double elementOpacity READ elementOpacity NOTIFY layoutChanged)
    // The content sits inside the border.
    Q_PROPERTY(double borderWidth READ borderWidth NOTIFY layoutChanged)
public:
    explicit Templateclass(TemplateclassParams params, TemplateclassServices services = {}, QObject *parent = nullptr);
    ~Templateclass() override;

    static QUrl component();
    // The parent rebuilt under the same key: the state stays, the element is laid out again.
    void update(TemplateclassParams params);

    // The template box the element is placed in (the view's size).
    Q_INVOKABLE void layout(double width, double height);
    Q_INVOKABLE void attachSlot(ContentSlot *slot);
    // The slot over the whole template box, for content that places itself.
    Q_INVOKABLE void attachCanvasSlot(ContentSlot *slot);
    Q_INVOKABLE void attachFrame(QQuickItem *frame);
    Q_INVOKABLE void attachAnimation(QQuickItem *animated);

    bool placed() const { return m_placed; }
    bool selfPlaced() const { return m_framing.selfPlaced; }
    double boxLeft() const { return m_context.box.left; }
    double boxTop() const { return m_context.box.top; }
    double boxWidth() const { return m_context.box.width; }
    double boxHeight() const { return m_context.box.height; }
    // Qt turns clockwise; a positive angle turns the element counter-clockwise.
    double rotationDegrees() const;
    bool flipH() const { return m_context.box.flipH; }
    bool flipV() const { return m_context.box.flipV; }
    double elementOpacity() const { return m_style.opacity; }
    double borderWidth() const { return m_style.borderWidth; }

    const TemplateElementContext &context() const { return m_context; }
    bool isReady() const { return m_ready; }
    // The slot the content is shown in.
    ContentSlot *contentSlot() const { return m_framing.selfPlaced ? m_canvasSlot : m_slot; }
    ElementTracker *tracker() const { return m_tracker.get(); }
    int liveTrackers() const { return static_cast<int>(m_trackers.size()); }
    TemplateMediaSources *sources() const { return m_sources; }

    // Ends every registered tracker's play now (the element goes away).
    void disposeAllTrackers();
    void onAssetDownloaded(const QString &fileName);

    // "template_element_" + the text form of templateElementId, else elementID, else elementType.
    static QString elementKey(const nlohmann::ordered_json &element);
    static std::optional<QString> elementIdOf(const nlohmann::ordered_json &element);
    static QString serverUrl(const QString &path, const ServerConnection &server);
    static QString withLeadingSlash(const QString &path);
    static bool isWindowsPath(const QString &path);
    static std::optional<nlohmann::ordered_json> decodeDeviceLocation(const std::optional<QString> &text);

Q_SIGNALS:
    void layoutChanged();

private:
    IdentityManager &identity() const;
    Clock *clock() const;
    void hydrateFromWarmIdentityCache();
    void initializeAndLoadItems();
    ServerConnection connection() const;
    void build();
    void showContent();
    void updateTracker();
    void applyFrame();
    void applyAnimation();

    TemplateclassParams m_params;
    TemplateclassServices m_services;
    std::optional<ServerConnection> m_server;
    bool m_ready = false;
    bool m_mounted = true;
    std::optional<QSizeF> m_canvas;
    TemplateElementContext m_context;
    ElementStyle m_style;
    ElementFraming m_framing;
    bool m_placed = true;
    const ContentViewType *m_view = nullptr;
    QString m_contentKey;
    QPointer<ContentSlot> m_slot;
    QPointer<ContentSlot> m_canvasSlot;
    QPointer<QQuickItem> m_frame;
    QPointer<QQuickItem> m_animated;
    TemplateMediaSources *m_sources = nullptr;
    QMetaObject::Connection m_downloadSubscription;
    std::vector<ElementTracker *> m_trackers;
    QString m_trackerKey;
    // Declared last: it goes first, while the list it leaves still exists.
    std::unique_ptr<ElementTracker> m_tracker;
};
