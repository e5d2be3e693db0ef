/*
 * Decides how one media item is shown, as video, audio, picture or document pages, and puts the
 * matching child into a ContentSlot. attachSlot and update both lead to build, which shows what it
 * can at once and starts a coroutine that asks the environment for the real location or pages.
 * Each build raises m_build, so an answer to an older build is dropped. Nothing is shown before a
 * slot is attached. Readiness is reported once, when the item is settled and the slot's current
 * child is ready itself.
 */
#include "render/mediaview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>

#include <array>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "base/redaction.h"
#include "base/uncaughterrors.h"
#include "render/imageview.h"

using Json = nlohmann::ordered_json;

namespace {

const QStringList kVideoExtensions = {QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("avi"),
                                      QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("m3u8")};
const QStringList kAudioExtensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
                                      QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("flac")};

// The two keys differ, so going from the placeholder to a real picture changes the child, while
// going from one picture to the next does not.
const QString kPictureKey = QStringLiteral("image");
const QString kFallbackPictureKey = QStringLiteral("fallback_image");

// One entry for each kind of player, indexed by MediaChildKind. An entry without a create function
// or component counts as not installed, and showChild then falls back to a picture.
std::array<MediaChildView, 3> &childViews()
{
    static std::array<MediaChildView, 3> views;
    return views;
}

// The default is worked out on the first call, which needs the QCoreApplication object to exist by
// then.
QStringList &rootsSetting()
{
    static QStringList roots = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"))};
    return roots;
}

// A missing member gives the text "null", so an item without a mediaId gets a key such as
// "video_null".
QString keyText(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key))
        return QStringLiteral("null");
    return textForm(object.at(key));
}

// Takes integers within the range of int only: 12 gives 12, while 12.5, the string "12" and
// 3000000000 all give no value.
std::optional<int> wholeSeconds(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const Json &value = object.at(key);
    if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        if (number >= INT_MIN && number <= INT_MAX)
            return int(number);
    }
    return std::nullopt;
}

// The path with links and ".." followed as far as the file exists; the rest only cleaned.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isPlayerChoice(const MediaItemChoice &choice)
{
    return choice.view == MediaItemChoice::View::Video || choice.view == MediaItemChoice::View::Audio;
}

// A controller without a "ready" property counts as ready; otherwise a child that never reports
// would hold the media view back for good.
bool isReadyController(const QObject *controller)
{
    const int index = controller->metaObject()->indexOfProperty("ready");
    return index < 0 || controller->metaObject()->property(index).read(controller).toBool();
}

} // namespace

MediaView::MediaView(const ContentArgs &args, QObject *parent) : QObject(parent), m_args(args) {}

MediaView::~MediaView()
{
    disconnect(m_watch);
}

QUrl MediaView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/MediaView.qml"));
}

void MediaView::update(const ContentArgs &args)
{
    // Without a slot this only stores the arguments; attachSlot builds from them later.
    m_args = args;
    build();
}

void MediaView::attachSlot(ContentSlot *slot)
{
    if (!slot || m_slot == slot)
        return;
    m_slot = slot;
    // Connected before build, so that a change of child made by that first build is noticed too.
    connect(slot, &ContentSlot::currentChanged, this, [this] {
        watchCurrentChild();
        updateReady();
    });
    build();
}

void MediaView::setChildView(MediaChildKind kind, MediaChildView view)
{
    childViews()[size_t(kind)] = std::move(view);
}

MediaChildView MediaView::childView(MediaChildKind kind)
{
    return childViews()[size_t(kind)];
}

void MediaView::setLocalRoots(const QStringList &roots)
{
    // Replaces the whole list, the default assets folder included; a caller that still wants that
    // folder has to name it.
    rootsSetting() = roots;
}

QStringList MediaView::localRoots()
{
    return rootsSetting();
}

// Both parts are needed: an "application" type with an empty page list is handled as an ordinary
// item by build.
bool MediaView::isDocument(const Json &object)
{
    if (!readString(object, "contentType").contains(QLatin1String("application")))
        return false;
    const Json pages = readArray(object, "pdfPageImagePaths");
    return pages.is_array() && !pages.empty();
}

// Pages a.png and b.png give "a.png,b.png". A change in any path or in their order gives another
// key, and so another entry for the stored pages.
QString MediaView::documentKey(const Json &object)
{
    QStringList paths;
    for (const Json &entry : readArray(object, "pdfPageImagePaths"))
        paths << textForm(entry);
    return paths.join(QLatin1Char(','));
}

// "clip.MP4" gives "mp4", and text without a dot comes back whole. "clip.mp4?t=1" gives "mp4?t=1",
// which is on neither list, so chooseItemView then goes by the mediaType.
QString MediaView::extensionOf(const QString &location)
{
    const qsizetype dot = location.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? location : location.mid(dot + 1)).toLower();
}

QString MediaView::assetType(const QString &location)
{
    safePrint(QStringLiteral("🔍 Determining asset type for: ") + redaction::addressForLog(location), 3);
    const bool network = location.startsWith(QLatin1String("http"));
    if (kAudioExtensions.contains(extensionOf(location)))
        return network ? QStringLiteral("url") : QStringLiteral("file");
    return network ? QStringLiteral("url") : QStringLiteral("assets");
}

QString MediaView::playableLocation(const QString &location, const ServerConnection &server, const QStringList &roots)
{
    if (location.startsWith(QLatin1String("http")))
        return location;
    QString path = location;
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        path = url.isLocalFile() ? url.toLocalFile() : QString();
    }
    // Only files the media cache or the package put there are opened; other text names a server path.
    if (!path.isEmpty() && QDir::isAbsolutePath(path)) {
        // Both the path and the roots are compared in resolved form: with the root /opt/cache,
        // /opt/cache/../x.png becomes /opt/x.png and doesn't match.
        const QString resolved = resolvedPath(path);
        for (const QString &root : roots) {
            if (root.isEmpty())
                continue;
            QString inside = resolvedPath(root);
            // The closing slash keeps the root /opt/cache from matching /opt/cache2/a.png.
            if (!inside.endsWith(QLatin1Char('/')))
                inside += QLatin1Char('/');
            if (resolved.startsWith(inside))
                return resolved;
        }
    }
    // Gets the text as it came in, not the path worked out above.
    return server.completeServerPath(location);
}

// Chooses from its arguments alone and touches no slot, which lets build ask for the kind of view
// before anything is shown. No location means that the environment gave none, or hasn't answered
// yet.
MediaItemChoice MediaView::chooseItemView(const Json &object, const std::optional<QString> &location,
                                          const ServerConnection &server, SessionTracker *tracker,
                                          const QStringList &roots)
{
    const QString mediaType = readString(object, "mediaType");
    const QString filePath = readString(object, "filePath");
    MediaItemChoice choice;
    MediaChildSpec &child = choice.child;
    child.mediaId = keyText(object, "mediaId");
    child.name = keyText(object, "name");
    child.tracker = tracker;
    child.loop = true;
    // -1 goes with looping; showItem sets 0 when the item must not loop.
    child.loopLimit = -1;

    // With no location there is no extension to go by, so the mediaType alone decides, and
    // anything but video or audio gets the fallback picture. The "_fallback" ending keeps these
    // keys apart from those of an item with a location.
    if (!location) {
        const QString address = server.completeServerPath(filePath);
        if (mediaType.contains(QLatin1String("video"))) {
            choice.view = MediaItemChoice::View::Video;
            child.kind = MediaChildKind::Video;
            child.key = QStringLiteral("video_") + child.mediaId + QStringLiteral("_fallback");
            child.location = address;
            child.sourceKind = QStringLiteral("url");
            if (!address.isEmpty())
                child.networkUrl = address;
        } else if (mediaType.contains(QLatin1String("audio"))) {
            choice.view = MediaItemChoice::View::Audio;
            child.kind = MediaChildKind::Audio;
            child.key = QStringLiteral("audio_") + child.mediaId + QStringLiteral("_fallback");
            child.location = address;
            child.durationInSeconds = wholeSeconds(object, "durationInSeconds");
        } else {
            choice.view = MediaItemChoice::View::FallbackPicture;
        }
        return choice;
    }

    const QString playable = playableLocation(*location, server, roots);
    const QString ext = extensionOf(playable);
    // The extension outweighs the mediaType: "song.mp3" marked as video is played as audio, and
    // "clip.mp4" marked as audio as video. The mediaType counts only when the extension is on
    // neither list.
    const bool isVideo = kVideoExtensions.contains(ext) ||
                         (mediaType.contains(QLatin1String("video")) && !kAudioExtensions.contains(ext));
    const bool isAudio = kAudioExtensions.contains(ext) ||
                         (mediaType.contains(QLatin1String("audio")) && !kVideoExtensions.contains(ext));
    safePrint(QStringLiteral("🎯 Final -> isVideo=") + (isVideo ? QStringLiteral("true") : QStringLiteral("false")) +
                  QStringLiteral(" , isAudio=") + (isAudio ? QStringLiteral("true") : QStringLiteral("false")),
              3);

    if (isVideo) {
        choice.view = MediaItemChoice::View::Video;
        child.kind = MediaChildKind::Video;
        child.key = QStringLiteral("video_") + child.mediaId;
        child.location = playable;
        child.sourceKind = assetType(playable);
        if (!filePath.isEmpty())
            child.rawFallback = server.completeServerPath(filePath);
        // The network address of the same source, so that a cached video can reopen from the server.
        const QString optimised = readString(object, "optimizationPath");
        // The optimised file is preferred here, while rawFallback above names the upload itself.
        const QString source = optimised.isEmpty() ? filePath : optimised;
        if (!source.isEmpty())
            child.networkUrl = server.completeServerPath(source);
    } else if (isAudio) {
        choice.view = MediaItemChoice::View::Audio;
        child.kind = MediaChildKind::Audio;
        child.key = QStringLiteral("audio_") + child.mediaId;
        child.location = playable;
        child.durationInSeconds = wholeSeconds(object, "durationInSeconds");
    } else {
        choice.view = MediaItemChoice::View::Picture;
        choice.pictureLocation = playable;
    }
    return choice;
}

void MediaView::build()
{
    // Raised even without a slot, so that answers still under way for the old arguments are
    // dropped.
    const int build = ++m_build;
    if (!m_slot)
        return;
    // Only the first build may put up a placeholder; a later one leaves the current child on
    // screen until its answer arrives.
    const bool first = !m_builtOnce;
    m_builtOnce = true;
    if (isDocument(m_args.object)) {
        // A document counts as settled at once, before its pages are resolved, because its view is
        // shown from the start.
        m_settled = true;
        buildDocument();
        return;
    }
    if (!m_args.environment) {
        m_settled = true;
        if (first)
            showItem(std::nullopt);
        updateReady();
        return;
    }
    // A player is made only with the answer: one made before it would open the server's address
    // (for an optimised video, the raw upload) and fetch what the cache may already hold.
    if (first && !isPlayerChoice(chooseItemView(m_args.object, std::nullopt, m_args.server, nullptr, {})))
        showItem(std::nullopt);
    UncaughtErrors::runDetached(resolveItem(build, m_args));
}

// Takes the arguments by value, since m_args may be replaced by update while the answer is
// awaited.
QCoro::Task<> MediaView::resolveItem(int build, ContentArgs args)
{
    const QPointer<MediaView> self(this);
    std::optional<QString> location;
    try {
        location = co_await args.environment->getElementData(args.object, args.objectType);
    } catch (const std::exception &error) {
        // Taken as no location: the item plays from the server.
        safePrint(QStringLiteral("❌ Error in getElementData: ") + QString::fromUtf8(error.what()), 1);
    }
    // If update runs during the wait, m_build goes from 1 to 2 and the answer for build 1 ends
    // here. `self` is tested first because the view may have been deleted.
    if (!self || build != m_build)
        co_return;
    // Until this is set, updateReady ignores the placeholder, which would otherwise make the view
    // ready before its real content is there.
    m_settled = true;
    showItem(location);
    updateReady();
}

void MediaView::buildDocument()
{
    const QString key = documentKey(m_args.object);
    ContentEnvironment *environment = m_args.environment;
    // Pages stored earlier go up immediately and the fresh ones follow under the same key. Without
    // an environment the document is shown with no pages.
    showDocument(key, environment ? environment->cachedPdfPages(key) : QStringList());
    if (environment)
        UncaughtErrors::runDetached(resolvePages(m_build, m_args, key));
}

QCoro::Task<> MediaView::resolvePages(int build, ContentArgs args, QString key)
{
    const QPointer<MediaView> self(this);
    QStringList pages;
    try {
        pages = co_await args.environment->resolvePdfPageUrls(args.object);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error resolving document pages: ") + QString::fromUtf8(error.what()), 1);
    }
    // A failed or empty resolution keeps the pages stored before.
    if (!self || build != m_build || pages.isEmpty())
        co_return;
    // Stored first and then read back, so this path and buildDocument show pages from the same
    // place.
    args.environment->storePdfPages(key, pages);
    showDocument(key, args.environment->cachedPdfPages(key));
}

void MediaView::showDocument(const QString &key, const QStringList &pages)
{
    MediaChildSpec spec;
    spec.kind = MediaChildKind::Document;
    spec.key = QStringLiteral("pdf_pages_ ") + keyText(m_args.object, "publishedRefId") + QLatin1Char('_') + key;
    spec.mediaId = keyText(m_args.object, "mediaId");
    spec.name = keyText(m_args.object, "name");
    spec.tracker = m_args.tracker;
    // Each page is judged on its own: one found under a local root opens as a file, another may
    // come from the server.
    for (const QString &page : pages)
        spec.pages << playableLocation(page, m_args.server, localRoots());
    if (m_args.object.is_object() && m_args.object.contains("config"))
        spec.documentConfig = m_args.object.at("config");
    showChild(spec);
}

void MediaView::showItem(const std::optional<QString> &location)
{
    MediaItemChoice choice = chooseItemView(m_args.object, location, m_args.server, m_args.tracker, localRoots());
    // A player that holds the item (a playlist) names itself and says whether the item loops.
    const Json &detail = m_args.detail;
    // Each member is used only if it has the expected type; otherwise the value set by
    // chooseItemView stays.
    if (detail.is_object()) {
        if (detail.contains("source") && detail.at("source").is_string())
            choice.child.source = QString::fromStdString(detail.at("source").get<std::string>());
        if (detail.contains("scheduleId") && detail.at("scheduleId").is_string())
            choice.child.scheduleId = QString::fromStdString(detail.at("scheduleId").get<std::string>());
        if (detail.contains("loop") && detail.at("loop").is_boolean()) {
            choice.child.loop = detail.at("loop").get<bool>();
            choice.child.loopLimit = choice.child.loop ? -1 : 0;
        }
    }
    switch (choice.view) {
    case MediaItemChoice::View::Video:
    case MediaItemChoice::View::Audio:
        showChild(choice.child);
        break;
    case MediaItemChoice::View::Picture:
        showPicture(choice.pictureLocation);
        break;
    case MediaItemChoice::View::FallbackPicture:
        showFallbackPicture();
        break;
    }
}

void MediaView::showChild(const MediaChildSpec &spec)
{
    if (!m_slot)
        return;
    const MediaChildView view = childView(spec.kind);
    if (!view.create || view.component.isEmpty()) {
        safePrint(QStringLiteral("❌ No player installed for ") + spec.key, 1);
        showFallbackPicture();
        return;
    }
    // The functions hold their own copies of view and spec, as the slot may call them after this
    // method has returned. A player without an update function leaves its controller as it is.
    m_slot->show(
        spec.key, view.component, [view, spec] { return view.create(spec); },
        [view, spec](QObject *controller) {
            if (view.update)
                view.update(controller, spec);
        });
    watchCurrentChild();
    updateReady();
}

void MediaView::showPicture(const QString &location)
{
    if (!m_slot)
        return;
    safePrint(QStringLiteral("Building image widget for: ") + redaction::addressForLog(location), 3);
    // One key for every picture: a new one replaces the old inside the same view, without a gap.
    m_slot->show(
        kPictureKey, ImageView::component(), [location] { return new ImageView(location); },
        [location](QObject *controller) {
            if (auto *view = qobject_cast<ImageView *>(controller))
                view->setLocation(location);
        });
    watchCurrentChild();
    updateReady();
}

void MediaView::showFallbackPicture()
{
    if (!m_slot)
        return;
    m_slot->show(kFallbackPictureKey, ImageView::component(), [] { return ImageView::fallbackPicture(); });
    watchCurrentChild();
    updateReady();
}

void MediaView::watchCurrentChild()
{
    QObject *current = m_slot ? m_slot->currentController() : nullptr;
    // The slot's signal and the show methods both lead here, so the same child often comes twice
    // and must not be connected again.
    if (current == m_watched)
        return;
    disconnect(m_watch);
    m_watch = {};
    m_watched = current;
    if (!current)
        return;
    const int index = current->metaObject()->indexOfProperty("ready");
    if (index < 0)
        return;
    // The child's class isn't known here, so its notify signal is looked up by name at run time. A
    // property without such a signal is left unwatched.
    const QMetaMethod notify = current->metaObject()->property(index).notifySignal();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("onChildReadyChanged()"));
    if (notify.isValid() && slot.isValid())
        m_watch = connect(current, notify, this, slot);
}

void MediaView::onChildReadyChanged()
{
    updateReady();
}

void MediaView::updateReady()
{
    // Once true, m_ready stays true, whatever later builds show. A pending controller puts the
    // decision off, and the slot's currentChanged signal brings it back here.
    if (m_ready || !m_settled || !m_slot || m_slot->pendingController())
        return;
    QObject *current = m_slot->currentController();
    if (!current || !isReadyController(current))
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}

// Making the view only stores its arguments; the first build waits for attachSlot. Updates keep
// the same MediaView and rebuild inside it.
ContentViewType mediaContentView()
{
    return {MediaView::component(), [](const ContentArgs &args) -> QObject * { return new MediaView(args); },
            [](QObject *controller, const ContentArgs &args) {
                if (auto *view = qobject_cast<MediaView *>(controller))
                    view->update(args);
            }};
}
