#include "render/templateclass.h"

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "core/identitymanager.h"
#include "media/animatedelement.h"
#include "media/assetmanager.h"
#include "render/contentslot.h"
#include "render/elementframe.h"
#include "render/livetemplatecount.h"
#include "render/templatemediasources.h"

#include <QQuickItem>
#include <QRegularExpression>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

bool present(const Json &object, const char *key)
{
    return object.is_object() && object.contains(key) && !object.at(key).is_null();
}

const char *kContainerType = "container";

} // namespace

Templateclass::Templateclass(TemplateclassParams params, TemplateclassServices services, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_services(std::move(services))
{
    if (!m_params.screenSettings.is_object())
        m_params.screenSettings = Json::object();
    m_sources = new TemplateMediaSources(this);
    // The warm copy first, so the first frame already has the server record.
    hydrateFromWarmIdentityCache();
    if (!m_ready) {
        const QPointer<Templateclass> self(this);
        clock()->singleShot(0, this, [self] {
            if (self)
                self->initializeAndLoadItems();
        });
    }
    LiveTemplateCount::incrementTemplateCount();
    AssetManager *assets = m_services.assets ? m_services.assets : &AssetManager::instance();
    m_downloadSubscription = connect(assets, &AssetManager::downloadCompleted, this, &Templateclass::onAssetDownloaded);
}

Templateclass::~Templateclass()
{
    m_mounted = false;
    disposeAllTrackers();
    disconnect(m_downloadSubscription);
    LiveTemplateCount::decrementTemplateCount();
    // The tracker finds its play ended and reports nothing more.
    m_tracker.reset();
}

QUrl Templateclass::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateElementView.qml"));
}

IdentityManager &Templateclass::identity() const
{
    return m_services.identity ? *m_services.identity : IdentityManager::instance();
}

Clock *Templateclass::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

void Templateclass::update(TemplateclassParams params)
{
    // The server record, readiness, memos and trackers are the state's own: only the element changes.
    m_params = std::move(params);
    if (!m_params.screenSettings.is_object())
        m_params.screenSettings = Json::object();
    build();
}

void Templateclass::hydrateFromWarmIdentityCache()
{
    const std::optional<IdentityCacheSnapshot> snapshot = identity().warmIdentitySnapshot();
    if (!snapshot)
        return;
    m_server = ServerConnection{snapshot->connectionType, snapshot->ipAddress, snapshot->portService};
    m_context.splashUrl = serverUrl(snapshot->splashScreenFilePath, *m_server);
    m_context.deviceLocation = decodeDeviceLocation(snapshot->deviceLocation);
    m_ready = true;
}

ServerConnection Templateclass::connection() const
{
    const IdentityManager &ids = identity();
    return {ids.get_ConnectionType().value_or(QStringLiteral("http")), ids.get_IpAddress().value_or(QString()),
            ids.get_PortServiceIp().value_or(QString())};
}

void Templateclass::initializeAndLoadItems()
{
    const ServerConnection server = connection();
    if (!m_server)
        m_server = server;
    if (const std::optional<QString> path = identity().get_SplashScreenFilePath())
        m_context.splashUrl = serverUrl(*path, *m_server);
    m_context.deviceLocation = identity().get_deviceLocationMap();
    safePrint(QStringLiteral("Location from IdentityManager: ") +
                  (m_context.deviceLocation ? textForm(*m_context.deviceLocation) : QStringLiteral("null")),
              3);
    if (!m_mounted)
        return;
    m_ready = true;
    build();
}

void Templateclass::layout(double width, double height)
{
    const QSizeF canvas(std::max(0.0, width), std::max(0.0, height));
    if (m_canvas && *m_canvas == canvas)
        return;
    m_canvas = canvas;
    build();
}

void Templateclass::attachSlot(ContentSlot *slot)
{
    m_slot = slot;
    showContent();
}

void Templateclass::attachCanvasSlot(ContentSlot *slot)
{
    m_canvasSlot = slot;
    showContent();
}

void Templateclass::attachFrame(QQuickItem *frame)
{
    m_frame = frame;
    applyFrame();
}

void Templateclass::attachAnimation(QQuickItem *animated)
{
    m_animated = animated;
    applyAnimation();
}

double Templateclass::rotationDegrees() const
{
    return -m_context.box.rotationRadians * 180.0 / 3.141592653589793;
}

void Templateclass::build()
{
    if (!m_canvas)
        return;
    const Json &element = m_params.element;
    const Json data = readObject(element, "elementData");
    const QString elementType = readString(element, "elementType");
    safePrint(QStringLiteral("Building Templateclass for element: ") + elementType, 3);

    ElementBox box = ElementBox::from(data, m_params.screenSettings, *m_canvas);
    safePrint(QStringLiteral("Element size: ") + realTextForm(box.width) + QStringLiteral(" x ") +
                  realTextForm(box.height) + QStringLiteral(" in ") + realTextForm(m_canvas->width()) +
                  QStringLiteral(" x ") + realTextForm(m_canvas->height()),
              3);

    const Json assigned = readObject(element, "assignedObject");
    m_context.element = element;
    m_context.box = std::move(box);
    m_context.templateId = m_params.templateId;
    m_context.publishedRefId = m_params.publishedRefId;
    m_context.screenSettings = m_params.screenSettings;
    m_context.tracker = m_params.sessionTracker;
    m_context.assignedAt = m_params.assignedAt;
    ServerConnection server = m_server.value_or(m_params.server);
    if (server.scheme.isEmpty())
        server.scheme = QStringLiteral("http");
    m_context.server = server;
    m_context.ready = m_ready;
    m_context.sources = m_sources;
    m_context.contentType = present(assigned, "contentType") ? textForm(assigned.at("contentType")) : elementType;
    m_context.contentText = present(data, "content") ? textForm(data.at("content")) : QString();
    m_context.contentName = present(assigned, "name") ? textForm(assigned.at("name")) : m_context.contentText;
    m_context.contentId = ElementTracker::getItemContentId(element);

    // The content view of the type; a container and a type nobody offers yet: the framed box alone.
    m_view = elementType == QLatin1String(kContainerType)
                 ? nullptr
                 : ContentViewRegistry::instance().find(QStringLiteral("element:") + elementType);
    ContentArgs args;
    args.objectType = elementType;
    args.object = element;
    args.element = &m_context;
    args.server = m_context.server;
    args.tracker = m_params.sessionTracker;
    args.assignedAt = m_params.assignedAt.value_or(QDateTime());
    m_framing = m_view && m_view->framing ? m_view->framing(args) : ElementFraming{};
    // Without a style of the builder's, the frame reads the element's own at the design scale.
    m_style = frameStyleFor(data, m_framing, m_context.box.designScale);
    m_placed = m_framing.placed;

    updateTracker();
    applyFrame();
    applyAnimation();
    Q_EMIT layoutChanged();
    showContent();
}

void Templateclass::showContent()
{
    ContentSlot *slot = contentSlot();
    // Only one of the two slots ever holds the content.
    if (ContentSlot *other = m_framing.selfPlaced ? m_slot.data() : m_canvasSlot.data())
        other->clear();
    if (!slot || !m_canvas)
        return;
    if (!m_view || !m_placed) {
        m_contentKey.clear();
        slot->clear();
        return;
    }
    ContentArgs args;
    args.objectType = readString(m_params.element, "elementType");
    args.object = m_params.element;
    args.element = &m_context;
    args.server = m_context.server;
    args.tracker = m_params.sessionTracker;
    args.assignedAt = m_params.assignedAt.value_or(QDateTime());
    // New content in the same element is a new view; the same content is updated in place.
    m_contentKey = QStringLiteral("element:") + args.objectType + QLatin1Char('|') +
                   (m_params.element.is_object() && m_params.element.contains("templateElementId")
                        ? textForm(m_params.element.at("templateElementId"))
                        : QStringLiteral("null")) +
                   QLatin1Char('_') + m_context.contentId;
    slot->show(m_contentKey, *m_view, args);
}

void Templateclass::updateTracker()
{
    if (!ElementTracker::tracksContentType(m_context.contentType)) {
        m_tracker.reset();
        m_trackerKey.clear();
        return;
    }
    const QString key =
        (present(m_params.element, "templateElementId") ? textForm(m_params.element.at("templateElementId"))
                                                        : QStringLiteral("null")) +
        QLatin1Char('_') + m_context.contentId;
    if (m_tracker && key == m_trackerKey)
        return;
    // New content in the element: the old play ends, the new one starts.
    m_tracker.reset();
    m_trackerKey = key;
    ElementTrackerParams params;
    params.element = m_params.element;
    params.contentId = m_context.contentId;
    params.elementType = readString(m_params.element, "elementType");
    params.name = m_context.contentName.isEmpty() ? QStringLiteral("Unknown") : m_context.contentName;
    params.elementInstanceKey = m_params.publishedRefId.value_or(QStringLiteral("null"));
    params.sessionTracker = m_params.sessionTracker;
    params.templateId = m_params.templateId;
    params.clock = m_services.clock;
    params.reports = m_services.reports;
    params.followApplicationState = m_services.followApplicationState;
    params.onRegister = [this](ElementTracker *tracker) { m_trackers.push_back(tracker); };
    params.onUnregister = [this](ElementTracker *tracker) {
        m_trackers.erase(std::remove(m_trackers.begin(), m_trackers.end(), tracker), m_trackers.end());
    };
    m_tracker = std::make_unique<ElementTracker>(std::move(params));
}

void Templateclass::applyFrame()
{
    if (auto *frame = qobject_cast<ElementFrame *>(m_frame.data()))
        frame->setDecoration(frameDecorationFor(readObject(m_params.element, "elementData"), m_framing,
                                                QSizeF(m_context.box.width, m_context.box.height),
                                                m_context.box.designScale));
}

void Templateclass::applyAnimation()
{
    // Equal settings keep a running effect where it stands, so a rebuild never restarts it.
    if (auto *animated = qobject_cast<AnimatedElement *>(m_animated.data()))
        animated->setConfig(m_context.box.animationConfig);
}

void Templateclass::disposeAllTrackers()
{
    safePrint(QStringLiteral("🧹 Disposing ") + QString::number(m_trackers.size()) +
                  QStringLiteral(" element trackers"),
              3);
    const std::vector<ElementTracker *> trackers = m_trackers;
    for (ElementTracker *tracker : trackers) {
        safePrint(QStringLiteral("🛑 Force ending content: ") + tracker->name(), 3);
        tracker->recordContentEnd();
    }
    m_trackers.clear();
}

void Templateclass::onAssetDownloaded(const QString &fileName)
{
    if (!m_mounted || !m_sources)
        return;
    // The content resolves afresh under the same key: it keeps its picture until the new source is there.
    if (m_sources->onAssetDownloaded(fileName))
        showContent();
}

std::optional<QString> Templateclass::elementIdOf(const Json &element)
{
    for (const char *key : {"templateElementId", "elementID"}) {
        if (present(element, key)) {
            const QString id = textForm(element.at(key));
            if (!id.isEmpty())
                return id;
        }
    }
    return std::nullopt;
}

QString Templateclass::elementKey(const Json &element)
{
    for (const char *key : {"templateElementId", "elementID", "elementType"}) {
        if (present(element, key))
            return QStringLiteral("template_element_") + textForm(element.at(key));
    }
    return QStringLiteral("template_element_");
}

bool Templateclass::isWindowsPath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    return path.contains(QLatin1String(":\\")) || drive.match(path).hasMatch();
}

QString Templateclass::withLeadingSlash(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("http")) || path.startsWith(QLatin1Char('/')) ||
        isWindowsPath(path))
        return path;
    return QLatin1Char('/') + path;
}

QString Templateclass::serverUrl(const QString &path, const ServerConnection &server)
{
    if (path.startsWith(QLatin1String("http")))
        return path;
    return server.scheme + QStringLiteral("://") + server.host + QLatin1Char(':') + server.port +
           withLeadingSlash(path);
}

std::optional<Json> Templateclass::decodeDeviceLocation(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const std::optional<Json> decoded = parseJsonObject(text->toUtf8());
    if (!decoded)
        return std::nullopt;
    Json location = Json::object();
    for (const char *key : {"latitude", "longitude"}) {
        if (decoded->contains(key) && decoded->at(key).is_number())
            location[key] = decoded->at(key).get<double>();
    }
    return location;
}
