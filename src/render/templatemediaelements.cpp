/*
 * Builds what a template's media elements show: images, videos, document pages and inline
 * graphics, each as a controller object behind a QML component. TemplateMediaElement picks the
 * kind from the content type and puts the matching TemplateMediaContent subclass into its slot,
 * while inline graphics are registered directly. A content first takes its args and then builds;
 * images, videos and pages wait in a coroutine for their sources and use a build number to drop
 * results that a later update has overtaken. Readiness travels upward once, also when there turns
 * out to be nothing to show.
 */
#include "render/templatemediaelements.h"

#include <QColor>
#include <QRegularExpression>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "media/documentconfig.h"
#include "media/pdfpageswidget.h"
#include "render/imageview.h"
#include "render/templatemediasources.h"

using Json = nlohmann::ordered_json;

namespace {

// Made on the first call and left at the default services until setPlayerServices replaces them.
// showPlayer reads it at the moment it makes a player, so services have to be set before that to
// reach it.
VideoPlayerServices &playerServicesSetting()
{
    static VideoPlayerServices services;
    return services;
}

// A present, non-empty value of the key as text.
std::optional<QString> presentText(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || object.at(key).is_null())
        return std::nullopt;
    const QString text = textForm(object.at(key));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// ---- shared -----------------------------------------------------------------------------------

TemplateMediaContent::TemplateMediaContent(const ContentArgs &args, QObject *parent) : QObject(parent)
{
    take(args);
}

// The common first step of construction and of each update. Without a context, one is put together
// from the args, so the subclasses can read m_context without asking whether one was given.
void TemplateMediaContent::take(const ContentArgs &args)
{
    m_args = args;
    // The context only lives while the content is built: the element's view keeps a copy.
    m_args.element = nullptr;
    if (args.element) {
        m_context = *args.element;
    } else {
        m_context = TemplateElementContext{};
        m_context.element = args.object;
        m_context.server = args.server;
        m_context.tracker = args.tracker;
    }
    // Reads `args`, not m_args, whose context pointer has just been cleared. For the element map,
    // a filled `object` wins over the context's own copy.
    m_context.contentType = contentTypeOf(args);
    m_element = args.object.is_object() && !args.object.empty() ? args.object : m_context.element;
    m_sharedSources = m_context.sources;
    // Without the element's memos (or once they are gone) the content keeps memos of its own.
    if (!m_ownSources)
        m_ownSources = new TemplateMediaSources(this);
}

void TemplateMediaContent::update(const ContentArgs &args)
{
    take(args);
}

// A null or empty templateElementId counts as missing, so elementID gets its turn; without either
// the id is empty.
QString TemplateMediaContent::elementIdOf(const Json &element)
{
    for (const char *key : {"templateElementId", "elementID"}) {
        if (const std::optional<QString> text = presentText(element, key))
            return *text;
    }
    return {};
}

// The first non-empty answer wins, from the most specific to the most general. An element of type
// "media" whose assigned object says "video/mp4" thus reads as "video/mp4".
QString TemplateMediaContent::contentTypeOf(const ContentArgs &args)
{
    if (args.element && !args.element->contentType.isEmpty())
        return args.element->contentType;
    const Json assigned = readObject(args.object, "assignedObject");
    const QString contentType = readString(assigned, "contentType");
    if (!contentType.isEmpty())
        return contentType;
    const QString elementType = readString(args.object, "elementType");
    return elementType.isEmpty() ? args.objectType : elementType;
}

TemplateMediaSources *TemplateMediaContent::sources() const
{
    if (m_sharedSources)
        return m_sharedSources;
    return m_ownSources;
}

Json TemplateMediaContent::assignedObject() const
{
    return readObject(m_element, "assignedObject");
}

Json TemplateMediaContent::elementData() const
{
    return readObject(m_element, "elementData");
}

// A one-way latch: readyChanged fires once, and later updates do not take readiness back. That is
// why the loading paths can call this freely, on success and on failure.
void TemplateMediaContent::markReady()
{
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}

// ---- cover picture ----------------------------------------------------------------------------

QImage CoverPicture::cropToCover(const QImage &image, const QSizeF &box)
{
    // A box without area has no ratio to crop to, so the image comes back whole and the division
    // below is not reached.
    if (image.isNull() || box.isEmpty())
        return image;
    const double boxAspect = box.width() / box.height();
    const double imageAspect = double(image.width()) / image.height();
    if (qFuzzyCompare(boxAspect, imageAspect))
        return image;
    // An image wider than the box loses its sides, a taller one its top and bottom, in equal
    // parts. For a square box, 400x200 keeps a width of 200 from x = 100, and 200x400 keeps a
    // height of 200 from y = 100. qMax keeps one row or column where rounding would give 0.
    if (imageAspect > boxAspect) {
        const int width = qMax(1, qRound(image.height() * boxAspect));
        return image.copy((image.width() - width) / 2, 0, width, image.height());
    }
    const int height = qMax(1, qRound(image.width() / boxAspect));
    return image.copy(0, (image.height() - height) / 2, image.width(), height);
}

// Tells the caller whether the size changed, so an unchanged one raises no signal. The crop itself
// is not stored: picture() cuts it anew from the full source, so a view that grows again loses
// nothing.
bool CoverPicture::setViewSize(const QSizeF &size)
{
    if (size == m_view)
        return false;
    m_view = size;
    return true;
}

QImage CoverPicture::picture() const
{
    return cropToCover(m_source, m_view);
}

// ---- image ------------------------------------------------------------------------------------

TemplateImageElement::TemplateImageElement(const ContentArgs &args, QObject *parent)
    : TemplateMediaContent(args, parent)
{
    // The design box serves as the crop size until the view reports its own through setViewSize.
    m_cover.setViewSize(QSizeF(m_context.box.width, m_context.box.height));
    build();
}

QUrl TemplateImageElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateImageElement.qml"));
}

void TemplateImageElement::update(const ContentArgs &args)
{
    take(args);
    build();
}

void TemplateImageElement::setViewSize(qreal width, qreal height)
{
    if (width > 0 && height > 0 && m_cover.setViewSize(QSizeF(width, height)))
        Q_EMIT pictureChanged();
}

// Each build takes a new number and hands it to a detached resolve. If build 1 still waits when an
// update starts build 2, build 1 wakes up, finds m_build at 2 and leaves without touching the
// picture.
void TemplateImageElement::build()
{
    UncaughtErrors::runDetached(resolve(++m_build));
}

QCoro::Task<> TemplateImageElement::resolve(int build)
{
    const QPointer<TemplateImageElement> self(this);
    TemplateMediaSources *src = sources();
    const QString path = TemplateMediaSources::mediaSrc(assignedObject());
    const ServerConnection server = m_context.server;
    const auto pending = src->memoizedSource(QStringLiteral("image"), elementIdOf(m_element), path,
                                             [src, path, server] { return src->getImageSource(path, server); });
    const std::optional<QString> location = co_await AssetPendingResult::wait(pending);
    // The object may be deleted during the wait, so `self` has to be tested before m_build or
    // another member is read.
    if (!self || build != m_build)
        co_return;
    if (!location || location->isEmpty())
        showNothing();
    else
        showLocation(*location);
}

void TemplateImageElement::showLocation(const QString &location)
{
    if (m_loader && location == m_location)
        return;
    m_location = location;
    if (m_loader) {
        // The old picture stays until the new one is decoded.
        m_loader->setLocation(location);
        return;
    }
    m_loader = new ImageView(location, this);
    connect(m_loader, &ImageView::pictureChanged, this, &TemplateImageElement::onLoaded);
}

// The loader reports its fallback through the same signal as a real picture. The fallback is
// turned into an empty picture here, so a failed image leaves the element blank.
void TemplateImageElement::onLoaded()
{
    if (!m_loader)
        return;
    if (m_loader->showsFallback()) {
        safePrint(QStringLiteral("❌ Error loading image in template: ") + m_location, 1);
        showNothing();
        return;
    }
    m_cover.setSource(m_loader->picture());
    Q_EMIT pictureChanged();
    markReady();
}

// Marks the element ready all the same, so one without a picture does not hold back whoever waits
// for readyChanged.
void TemplateImageElement::showNothing()
{
    m_cover.setSource(QImage());
    Q_EMIT pictureChanged();
    markReady();
}

// ---- video ------------------------------------------------------------------------------------

TemplateVideoElement::TemplateVideoElement(const ContentArgs &args, QObject *parent)
    : TemplateMediaContent(args, parent)
{
    m_splash.setViewSize(QSizeF(m_context.box.width, m_context.box.height));
    build();
}

QUrl TemplateVideoElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateVideoElement.qml"));
}

void TemplateVideoElement::setPlayerServices(const VideoPlayerServices &services)
{
    playerServicesSetting() = services;
}

void TemplateVideoElement::update(const ContentArgs &args)
{
    take(args);
    build();
}

void TemplateVideoElement::setViewSize(qreal width, qreal height)
{
    if (width > 0 && height > 0 && m_splash.setViewSize(QSizeF(width, height)))
        Q_EMIT splashChanged();
}

// Slot and source can arrive in either order, and the second to arrive starts the player. During a
// wait m_params can still describe the previous video, so it is not shown then.
void TemplateVideoElement::attachSlot(ContentSlot *slot)
{
    m_slot = slot;
    if (m_params && !m_waiting)
        showPlayer();
}

VideoPlayerParams TemplateVideoElement::paramsFor(const TemplateElementContext &context, const Json &element,
                                                  const QString &source)
{
    const Json object = readObject(element, "assignedObject");
    const ServerConnection &server = context.server;
    VideoPlayerParams params;
    params.url = source;
    params.sourceKind = source.startsWith(QLatin1Char('/')) || source.startsWith(QLatin1String("file://"))
                            ? QStringLiteral("assets")
                            : QStringLiteral("url");
    const QString mediaPath = TemplateMediaSources::mediaPath(object);
    if (!mediaPath.isEmpty())
        params.networkUrl = server.completeServerPath(mediaPath);
    const QString filePath = readString(object, "filePath");
    if (!filePath.isEmpty())
        params.filePath = server.completeServerPath(filePath);
    params.mediaId = readString(object, "mediaId");
    // The first non-empty of mediaId, id and the element's own id, then a fixed name. Without a
    // mediaId and with id 7, contentId becomes "7", while params.mediaId above reads the mediaId
    // key alone.
    QString contentId = presentText(object, "mediaId").value_or(presentText(object, "id").value_or(QString()));
    if (contentId.isEmpty())
        contentId = TemplateMediaContent::elementIdOf(element);
    params.contentId = contentId.isEmpty() ? QStringLiteral("video_element") : contentId;
    params.contentName = presentText(object, "name").value_or(QStringLiteral("Video"));
    params.source = QStringLiteral("template");
    params.scheduleId = context.templateId;
    params.tracker = context.tracker;
    const Json data = readObject(element, "elementData");
    params.muted = data.contains("muted") && data.at("muted").is_boolean() && data.at("muted").get<bool>();
    params.shouldLoop = true;
    return params;
}

void TemplateVideoElement::build()
{
    UncaughtErrors::runDetached(resolve(++m_build));
}

QCoro::Task<> TemplateVideoElement::resolve(int build)
{
    const QPointer<TemplateVideoElement> self(this);
    TemplateMediaSources *src = sources();
    const Json object = assignedObject();
    const QString path = TemplateMediaSources::mediaSrc(object);
    const ServerConnection server = m_context.server;
    const auto pending =
        src->memoizedSource(QStringLiteral("video"), elementIdOf(m_element), path,
                            [src, object, path, server] { return src->getVideoSource(object, path, server); });
    // Skipped when the source is already known: the player then stays in its slot and showPlayer
    // can update it without a gap.
    if (!pending->isDone()) {
        // The waiting view: the splash picture, the player goes until the source is known.
        if (m_slot)
            m_slot->clear();
        setState(true, false);
        loadSplash();
    }
    const std::optional<QString> location = co_await AssetPendingResult::wait(pending);
    if (!self || build != m_build)
        co_return;
    // Without a source m_params is dropped too, or a later attachSlot would bring the previous
    // video back. An unavailable video still counts as ready.
    if (!location || location->isEmpty()) {
        m_params.reset();
        if (m_slot)
            m_slot->clear();
        setState(false, true);
        markReady();
        co_return;
    }
    m_params = paramsFor(m_context, m_element, *location);
    setState(false, false);
    showPlayer();
}

// Runs only while the source is pending. The element turns ready with the splash picture, or at
// once with plain black, so readiness need not wait for the video.
void TemplateVideoElement::loadSplash()
{
    const QString url = m_context.splashUrl.value_or(QString());
    if (url.isEmpty()) {
        // Plain black.
        m_splash.setSource(QImage());
        Q_EMIT splashChanged();
        markReady();
        return;
    }
    const QString location = TemplateMediaSources::safeLocation(url, m_context.server);
    if (!m_splashLoader) {
        m_splashLoader = new ImageView(location, this);
        connect(m_splashLoader, &ImageView::pictureChanged, this, &TemplateVideoElement::onSplashLoaded);
    } else {
        m_splashLoader->setLocation(location);
    }
}

void TemplateVideoElement::onSplashLoaded()
{
    if (!m_splashLoader)
        return;
    m_splash.setSource(m_splashLoader->showsFallback() ? QImage() : m_splashLoader->picture());
    Q_EMIT splashChanged();
    markReady();
}

void TemplateVideoElement::showPlayer()
{
    if (!m_slot || !m_params)
        return;
    // Copied into the callbacks, because m_params can be reset or replaced before they run. The
    // slot key contains the source url, so another url asks for another player, while the last
    // callback hands new settings to an existing one.
    const VideoPlayerParams params = *m_params;
    const QPointer<TemplateVideoElement> self(this);
    m_slot->show(
        QStringLiteral("template_video_") + params.url, VideoPlayerWidget::component(),
        [self, params]() -> QObject * {
            auto *player = new VideoPlayerWidget(params, playerServicesSetting());
            // The element may be gone by the time the player is made; the player is then returned
            // without a connection.
            if (self) {
                connect(player, &VideoPlayerWidget::readyChanged, self, [self, player] {
                    if (self && player->ready())
                        self->markReady();
                });
            }
            return player;
        },
        [params](QObject *controller) { static_cast<VideoPlayerWidget *>(controller)->update(params); });
}

void TemplateVideoElement::setState(bool waiting, bool unavailable)
{
    // Both flags change before the single signal, so a listener does not see one of them updated
    // without the other.
    if (waiting == m_waiting && unavailable == m_unavailable)
        return;
    m_waiting = waiting;
    m_unavailable = unavailable;
    Q_EMIT stateChanged();
}

// ---- document pages ---------------------------------------------------------------------------

TemplatePdfElement::TemplatePdfElement(const ContentArgs &args, QObject *parent) : TemplateMediaContent(args, parent)
{
    build();
}

QUrl TemplatePdfElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplatePdfElement.qml"));
}

QStringList TemplatePdfElement::pagePaths(const Json &element)
{
    QStringList paths;
    for (const Json &entry : readArray(readObject(element, "elementData"), "pdfPageImagePaths"))
        paths << textForm(entry);
    return paths;
}

void TemplatePdfElement::update(const ContentArgs &args)
{
    take(args);
    build();
}

void TemplatePdfElement::attachSlot(ContentSlot *slot)
{
    m_slot = slot;
    const QStringList paths = pagePaths(m_element);
    if (!m_pages.isEmpty())
        showPages(TemplateMediaSources::pagesKey(elementIdOf(m_element), paths), m_pages);
}

void TemplatePdfElement::build()
{
    // Raised before the check for empty paths, so a resolve still waiting for an earlier list of
    // pages is dropped even when the new list is empty.
    const int build = ++m_build;
    const QStringList paths = pagePaths(m_element);
    if (paths.isEmpty()) {
        // Neither framed nor placed: nothing to show, nothing to wait for.
        m_pages.clear();
        if (m_slot)
            m_slot->clear();
        setWaiting(false);
        markReady();
        return;
    }
    TemplateMediaSources *src = sources();
    const QString key = TemplateMediaSources::pagesKey(elementIdOf(m_element), paths);
    // Pages already in the cache show without a wait; the waiting state is set only when there are
    // neither cached pages nor a finished result. The resolve below runs in both cases.
    const auto pending = src->pdfPages(key, paths, m_context.server);
    const QStringList cached = src->cachedPdfPages(key);
    if (!cached.isEmpty())
        showPages(key, cached);
    else if (!pending->isDone())
        setWaiting(true);
    UncaughtErrors::runDetached(resolve(build, key));
}

QCoro::Task<> TemplatePdfElement::resolve(int build, QString key)
{
    const QPointer<TemplatePdfElement> self(this);
    const QStringList paths = pagePaths(m_element);
    const auto pending = sources()->pdfPages(key, paths, m_context.server);
    const std::optional<QStringList> result = co_await TemplatePendingPages::wait(pending);
    if (!self || build != m_build)
        co_return;
    // Asked for again after the wait, since the element's shared memos may have gone meanwhile;
    // sources() then answers with the content's own.
    TemplateMediaSources *src = sources();
    if (result && !result->isEmpty() && src) {
        src->storePdfPages(key, *result);
        showPages(key, src->cachedPdfPages(key));
        co_return;
    }
    // No new pages arrived. Those already held stay, and only without them does the element turn
    // ready with nothing to show. The message is for an empty result; a missing one adds none
    // here.
    setWaiting(false);
    if (m_pages.isEmpty()) {
        if (result)
            safePrint(QStringLiteral("❌ Error loading PDF pages: ") + QStringLiteral("no pages resolved"), 1);
        markReady();
    }
}

void TemplatePdfElement::showPages(const QString &key, const QStringList &pages)
{
    // Stored before the slot is tested, so that attachSlot can show the pages when the slot comes
    // later.
    m_pages = pages;
    setWaiting(false);
    if (!m_slot)
        return;
    const Json object = assignedObject();
    const DocumentConfig config = DocumentConfig::from(object.contains("config") ? object.at("config") : Json());
    PdfPagesParams params;
    params.pdfPageImagePaths = pages;
    params.displayType = config.displayType;
    params.slideType = config.slideType;
    params.scrollType = config.scrollType;
    params.pageDurationSeconds = config.durationPerPage;
    params.fit = PageFit::fill;
    const QPointer<TemplatePdfElement> self(this);
    m_slot->show(
        QStringLiteral("pdf_") + key, PdfPagesWidget::component(),
        [self, params]() -> QObject * {
            auto *pagesView = new PdfPagesWidget(params);
            if (self) {
                connect(pagesView, &PdfPagesWidget::readyChanged, self, [self, pagesView] {
                    if (self && pagesView->ready())
                        self->markReady();
                });
            }
            return pagesView;
        },
        [params](QObject *controller) { static_cast<PdfPagesWidget *>(controller)->update(params); });
}

void TemplatePdfElement::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    Q_EMIT stateChanged();
}

// ---- inline graphics --------------------------------------------------------------------------

TemplateSvgElement::TemplateSvgElement(const ContentArgs &args, QObject *parent) : TemplateMediaContent(args, parent)
{
    build();
}

QUrl TemplateSvgElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateSvgElement.qml"));
}

void TemplateSvgElement::update(const ContentArgs &args)
{
    take(args);
    build();
}

// A missing, empty or non-text svgSrc counts as no markup. build() and the framing in
// inlineGraphicsView both ask here, so they agree on what the element shows.
bool TemplateSvgElement::hasMarkup(const Json &element)
{
    const Json data = readObject(element, "elementData");
    return data.contains("svgSrc") && data.at("svgSrc").is_string() && !data.at("svgSrc").get<std::string>().empty();
}

// A graphic that gives up its aspect ratio is stretched with "fill"; others, also those without
// the attribute, get "contain". The pattern accepts either kind of quotes, spaces around the
// equals sign and any letter case.
QString TemplateSvgElement::fitFor(const QString &svg)
{
    static const QRegularExpression none(QStringLiteral("preserveAspectRatio\\s*=\\s*(?:\"none\"|'none')"),
                                         QRegularExpression::CaseInsensitiveOption);
    return none.match(svg).hasMatch() ? QStringLiteral("fill") : QStringLiteral("contain");
}

void TemplateSvgElement::build()
{
    const Json data = elementData();
    if (hasMarkup(m_element))
        showSvg(QString::fromStdString(data.at("svgSrc").get<std::string>()));
    else
        showBase64(readString(data, "base64Src"));
    // Markup is ready once the view has drawn it; a picture or nothing is ready at once.
    if (m_svg.isEmpty())
        markReady();
}

void TemplateSvgElement::drawn()
{
    markReady();
}

// Markup and picture exclude each other: each path clears the one it does not use before it
// signals, so the view does not find both.
void TemplateSvgElement::showSvg(const QString &svg)
{
    m_fit = fitFor(svg);
    m_svg = TemplateMediaSources::normalizeSvgSource(svg);
    m_picture = QImage();
    Q_EMIT contentChanged();
}

void TemplateSvgElement::showBase64(const QString &source)
{
    const auto nothing = [this] {
        m_svg.clear();
        m_picture = QImage();
        Q_EMIT contentChanged();
    };
    if (source.isEmpty())
        return nothing();
    // SVG in a data URI is decoded to text and goes on as markup, so like svgSrc it is ready only
    // after drawn(). It has to be caught before the branch below, which decodes the source into a
    // QImage.
    if (source.startsWith(QLatin1String("data:image/svg+xml"), Qt::CaseInsensitive)) {
        const std::optional<QString> text = TemplateMediaSources::decodeDataUriText(source);
        if (!text)
            return nothing();
        return showSvg(*text);
    }
    const std::optional<QByteArray> bytes = TemplateMediaSources::decodeBase64Source(source);
    if (!bytes)
        return nothing();
    QImage picture;
    if (!picture.loadFromData(*bytes))
        return nothing();
    m_svg.clear();
    m_fit = QStringLiteral("contain");
    m_picture = picture;
    Q_EMIT contentChanged();
}

// ---- the media element ------------------------------------------------------------------------

TemplateMediaElement::TemplateMediaElement(const ContentArgs &args, QObject *parent) : QObject(parent)
{
    update(args);
}

QUrl TemplateMediaElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateMediaElement.qml"));
}

// Letter case is ignored and "video" is tested first. "Video/MP4" gives Video, "application/pdf"
// and other types with "application" give Pdf, and the rest, an empty type included, gives Image.
TemplateMediaElement::Kind TemplateMediaElement::kindFor(const QString &contentType)
{
    const QString type = contentType.toLower();
    if (type.contains(QLatin1String("video")))
        return Kind::Video;
    if (type.contains(QLatin1String("application")))
        return Kind::Pdf;
    return Kind::Image;
}

void TemplateMediaElement::update(const ContentArgs &args)
{
    m_args = args;
    m_hasContext = args.element != nullptr;
    if (args.element)
        m_context = *args.element;
    m_args.element = nullptr;
    show();
}

void TemplateMediaElement::attachSlot(ContentSlot *slot)
{
    m_slot = slot;
    show();
}

TemplateMediaContent *TemplateMediaElement::content() const
{
    return m_slot ? qobject_cast<TemplateMediaContent *>(m_slot->currentController()) : nullptr;
}

void TemplateMediaElement::show()
{
    // Both update() and attachSlot() end here, so the content appears as soon as args and slot are
    // both present, in whichever order they come.
    if (!m_slot)
        return;
    ContentArgs args = m_args;
    // Points at the member copy, not at the caller's context, which may be gone when the slot runs
    // the callbacks.
    args.element = m_hasContext ? &m_context : nullptr;
    const Kind kind = kindFor(TemplateMediaContent::contentTypeOf(args));
    // The cast relies on each controller put into this slot deriving from TemplateMediaContent, as
    // the three below do.
    const auto update = [args](QObject *controller) { static_cast<TemplateMediaContent *>(controller)->update(args); };
    switch (kind) {
    case Kind::Video:
        // The slot key is the kind alone. New args of the same kind can therefore go to the
        // existing content through `update`, while a change from image to video asks for a new
        // controller.
        m_slot->show(
            QStringLiteral("video"), TemplateVideoElement::component(),
            [args]() -> QObject * { return new TemplateVideoElement(args); }, update);
        break;
    case Kind::Pdf:
        m_slot->show(
            QStringLiteral("pdf"), TemplatePdfElement::component(),
            [args]() -> QObject * { return new TemplatePdfElement(args); }, update);
        break;
    case Kind::Image:
        m_slot->show(
            QStringLiteral("image"), TemplateImageElement::component(),
            [args]() -> QObject * { return new TemplateImageElement(args); }, update);
        break;
    }
    watch();
}

void TemplateMediaElement::watch()
{
    TemplateMediaContent *next = nullptr;
    // A pending controller comes first, because it is the content about to replace the current one
    // and its readiness is the one to follow.
    if (m_slot)
        next = qobject_cast<TemplateMediaContent *>(m_slot->pendingController() ? m_slot->pendingController()
                                                                                : m_slot->currentController());
    if (next == m_watched)
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = next;
    if (!next)
        return;
    const auto follow = [this] {
        if (m_ready || !m_watched || !m_watched->ready())
            return;
        m_ready = true;
        Q_EMIT readyChanged();
    };
    connect(next, &TemplateMediaContent::readyChanged, this, follow);
    // Also called at once, since content can turn ready inside its constructor, before the
    // connection exists: a document without page paths does so.
    follow();
}

// ---- registration -----------------------------------------------------------------------------

namespace {

ElementFraming transparentFrame()
{
    ElementFraming framing;
    framing.background = QColor(Qt::transparent);
    return framing;
}

// Decided from the args alone, with no content needed. Videos keep the default framing, images and
// documents get a transparent one, and a document without page paths is not placed, which matches
// TemplatePdfElement::build() showing nothing for it.
ElementFraming mediaFraming(const ContentArgs &args)
{
    switch (TemplateMediaElement::kindFor(TemplateMediaContent::contentTypeOf(args))) {
    case TemplateMediaElement::Kind::Video:
        return {};
    case TemplateMediaElement::Kind::Pdf: {
        ElementFraming framing = transparentFrame();
        framing.placed = !TemplatePdfElement::pagePaths(args.object).isEmpty();
        return framing;
    }
    case TemplateMediaElement::Kind::Image:
        break;
    }
    return transparentFrame();
}

ContentViewType inlineGraphicsView()
{
    return {TemplateSvgElement::component(),
            [](const ContentArgs &args) -> QObject * { return new TemplateSvgElement(args); },
            [](QObject *controller, const ContentArgs &args) {
                static_cast<TemplateSvgElement *>(controller)->update(args);
            },
            [](const ContentArgs &args) {
                // Only svgSrc markup gets the transparent frame; a base64Src graphic keeps the
                // default framing, even when it holds SVG.
                return TemplateSvgElement::hasMarkup(args.object) ? transparentFrame() : ElementFraming{};
            }};
}

} // namespace

void registerTemplateMediaElements()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    registry.registerView(QStringLiteral("element:media"),
                          {TemplateMediaElement::component(),
                           [](const ContentArgs &args) -> QObject * { return new TemplateMediaElement(args); },
                           [](QObject *controller, const ContentArgs &args) {
                               static_cast<TemplateMediaElement *>(controller)->update(args);
                           },
                           mediaFraming});
    // Both inline types share one view, because TemplateSvgElement chooses between svgSrc and
    // base64Src by itself.
    registry.registerView(QStringLiteral("element:svgelement"), inlineGraphicsView());
    registry.registerView(QStringLiteral("element:base64element"), inlineGraphicsView());
}
