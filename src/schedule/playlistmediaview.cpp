/*
 * Turns one playlist entry into the player, picture, page view or error text that a slot displays.
 * choosePlaylistMedia is a plain function that maps item, address and context to a choice; build
 * runs it and hands the result to show, and the view then follows the slot's child for readiness
 * and picture failures. Nothing appears until attachSlot has supplied a slot. A document whose
 * page addresses are unknown goes through a detached coroutine that chooses and shows again later.
 * m_choice holds the latest decision, and the picture fallback edits it in place.
 */
#include "schedule/playlistmediaview.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <cmath>

#include "base/appfunctions.h"
#include "base/uncaughterrors.h"
#include "media/documentconfig.h"
#include "render/imageview.h"
#include "schedule/galleryitems.h"
#include "schedule/playlistreadiness.h"

namespace {

const QStringList kVideoExtensions = {QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("avi"),
                                      QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("m3u8")};
const QStringList kAudioExtensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
                                      QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("flac")};
const QStringList kImageExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp")};

const QString kChildKey = QStringLiteral("media");
const QString kImageKey = QStringLiteral("image");

// The result is lower case and has no dot: "a/Clip.MP4" gives "mp4". A query string stays
// attached, so "clip.mp4?t=1" gives "mp4?t=1", which matches none of the lists and leaves the
// decision to the item's type. Without a dot the whole address comes back.
QString extensionOf(const QString &address)
{
    const qsizetype dot = address.lastIndexOf(u'.');
    return dot < 0 ? address.toLower() : address.mid(dot + 1).toLower();
}

PlaylistMediaChoice errorChoice(const QString &message)
{
    PlaylistMediaChoice choice;
    choice.view = PlaylistMediaChoice::View::Error;
    choice.errorMessage = message;
    return choice;
}

// Reads the property by name, so children need no common base class; one that declares no "ready"
// property counts as ready at once.
bool isReadyController(const QObject *controller)
{
    const int index = controller->metaObject()->indexOfProperty("ready");
    return index < 0 || controller->metaObject()->property(index).read(controller).toBool();
}

// The uploaded file on the server, the video's last resort.
std::optional<QString> rawFileFallback(const OrderedJson &object, const ServerConnection &server)
{
    QString path = readString(object, "filePath");
    if (path.isEmpty())
        return std::nullopt;
    if (path.startsWith(QLatin1String("http")))
        return path;
    // The slash keeps port and path apart: "uploads/a.mp4" and "/uploads/a.mp4" give the same
    // address.
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    return server.scheme + QStringLiteral("://") + server.host + u':' + server.port + path;
}

} // namespace

PlaylistMediaChoice choosePlaylistMedia(const PlaylistItem &item, const QString &address,
                                        const PlaylistMediaContext &context)
{
    const QString contentType = item.contentType.value_or(QString()).toLower();
    const QString ext = extensionOf(address);
    PlaylistMediaChoice choice;
    if (contentType.contains(QLatin1String("application"))) {
        const QStringList paths = item.pdfPageImagePaths.value_or(QStringList());
        safePrint(QStringLiteral("duration for full pdf received: ") + QString::number(item.durationSeconds), 3);
        if (paths.isEmpty())
            return errorChoice(QStringLiteral("PDF pages not found\n") + item.name);
        // No value and an empty list mean different things: no value says the pages are still to
        // be resolved, an empty list says a resolution found none and ends in the error view. The
        // empty case must be caught before the division below.
        if (!context.pages) {
            choice.view = PlaylistMediaChoice::View::PendingDocument;
            return choice;
        }
        if (context.pages->isEmpty())
            return errorChoice(QStringLiteral("Failed to load PDF\n") + item.name);
        // The item's whole duration spread over its pages; the document settings' page time is not used.
        const DocumentConfig config = DocumentConfig::from(item.assignedObject.value("config", OrderedJson()));
        choice.view = PlaylistMediaChoice::View::Document;
        choice.pages.pdfPageImagePaths = *context.pages;
        // Rounded to whole milliseconds: 20 s over 3 pages is 20000 / 3, so each page gets 6667
        // ms.
        choice.pages.pageDurationMs =
            std::llround(double(item.durationSeconds) * 1000.0 / double(context.pages->size()));
        choice.pages.displayType = config.displayType;
        choice.pages.slideType = config.slideType;
        choice.pages.scrollType = config.scrollType;
        return choice;
    }

    // A known extension outweighs the declared type: a video item whose address ends in mp3
    // becomes audio, and one ending in jpg becomes a picture. The declared type counts only when
    // the extension is in none of the lists.
    const bool video = kVideoExtensions.contains(ext) ||
                       (item.isVideo() && !kAudioExtensions.contains(ext) && !kImageExtensions.contains(ext));
    const bool audio = !video && (kAudioExtensions.contains(ext) ||
                                  (contentType.contains(QLatin1String("audio")) && !kVideoExtensions.contains(ext) &&
                                   !kImageExtensions.contains(ext)));
    const QString mediaId = item.mediaId.value_or(QString());
    if (video) {
        choice.view = PlaylistMediaChoice::View::Video;
        VideoPlayerParams &params = choice.video;
        params.url = address;
        params.sourceKind =
            address.startsWith(QLatin1String("http")) ? QStringLiteral("url") : QStringLiteral("assets");
        params.networkUrl = item.fullUrl;
        params.filePath = rawFileFallback(item.assignedObject, context.server);
        params.mediaId = mediaId;
        params.tracker = context.tracker;
        params.contentId = mediaId.isEmpty() ? QStringLiteral("video_") + item.playlistItemId : mediaId;
        params.contentName = item.name;
        params.source = QStringLiteral("playlist");
        params.scheduleId = context.playlistId;
        params.muted = false;
        params.shouldLoop = context.onlyItem;
        return choice;
    }
    if (audio) {
        safePrint(QStringLiteral("audio item duration: ") + QString::number(item.effectiveDuration()) +
                  QStringLiteral(" , ") +
                  (item.durationInSeconds ? QString::number(*item.durationInSeconds) : QStringLiteral("null")));
        choice.view = PlaylistMediaChoice::View::Audio;
        AudioPlayerParams &params = choice.audio;
        params.fullUrl = address;
        params.tracker = context.tracker;
        params.mediaId = mediaId.isEmpty() ? QStringLiteral("audio_") + item.playlistItemId : mediaId;
        params.name = item.name;
        params.source = QStringLiteral("playlist");
        params.scheduleId = context.playlistId;
        if (item.durationInSeconds)
            params.durationInSeconds = int(*item.durationInSeconds);
        params.shouldLoop = false;
        params.loopLimit = 0;
        return choice;
    }
    // Whatever is neither document, video nor audio is tried as a picture, unknown extensions
    // included.
    choice.view = PlaylistMediaChoice::View::Image;
    choice.imageSource = address;
    return choice;
}

PlaylistMediaView::PlaylistMediaView(PlaylistItem item, QString address, PlaylistMediaContext context, ContentArgs args,
                                     QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_address(std::move(address)), m_context(std::move(context)),
      m_args(std::move(args))
{
}

PlaylistMediaView::~PlaylistMediaView()
{
    for (const auto &connection : m_watch)
        disconnect(connection);
}

QUrl PlaylistMediaView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Schedule/PlaylistMediaView.qml"));
}

void PlaylistMediaView::update(const QString &address)
{
    m_address = address;
    // A new address earns a new local attempt; with the flag left set, a failing file would go
    // straight to the error view.
    m_imageFromNetwork = false;
    build();
}

// Starts the view: the constructor only stores its arguments, and the slot's first content is
// built here. A null slot or the one already attached is ignored, so a repeated call does not
// connect twice.
void PlaylistMediaView::attachSlot(ContentSlot *slot)
{
    if (!slot || m_slot == slot)
        return;
    m_slot = slot;
    connect(slot, &ContentSlot::currentChanged, this, &PlaylistMediaView::onChildChanged);
    build();
}

void PlaylistMediaView::build()
{
    ContentEnvironment *environment = m_args.environment;
    const QString key = PlaylistReadiness::pdfPageListKey(m_item);
    // Pages from an earlier build are dropped and looked up again. An empty cached list is not
    // taken over, because the choice would read it as a finished resolution and show the error
    // instead of resolving.
    m_context.pages.reset();
    if (environment && m_item.isDocument()) {
        const QStringList held = environment->cachedPdfPages(key);
        if (!held.isEmpty())
            m_context.pages = held;
    }
    m_choice = choosePlaylistMedia(m_item, m_address, m_context);
    // build runs from both attachSlot and update, so m_resolving keeps a second resolution from
    // starting while one is under way.
    if (m_choice.view == PlaylistMediaChoice::View::PendingDocument && (environment || m_context.resolvePages) &&
        !m_resolving) {
        m_resolving = true;
        UncaughtErrors::runDetached(resolvePages(key));
    }
    show(m_choice);
}

// The key is taken by value because the coroutine can outlive its caller's locals. The view may be
// deleted during either await, so self must be tested after an await before a member is touched.
QCoro::Task<> PlaylistMediaView::resolvePages(QString key)
{
    const QPointer<PlaylistMediaView> self(this);
    std::optional<QStringList> pages;
    try {
        if (m_context.resolvePages) {
            pages = co_await m_context.resolvePages();
        } else {
            OrderedJson request = OrderedJson::object();
            OrderedJson paths = OrderedJson::array();
            for (const QString &page : m_item.pdfPageImagePaths.value_or(QStringList()))
                paths.push_back(page.toStdString());
            request["pdfPageImagePaths"] = paths;
            pages = co_await m_args.environment->resolvePdfPageUrls(std::move(request));
            // An empty result is not stored, so a later build asks again; it still reaches the
            // choice below and yields the error view.
            if (self && !pages->isEmpty())
                m_args.environment->storePdfPages(key, *pages);
        }
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error resolving document pages: ") + QString::fromUtf8(error.what()), 1);
    }
    // A resolution that did not end keeps the empty view.
    if (!self || !pages)
        co_return;
    m_resolving = false;
    m_context.pages = pages;
    m_choice = choosePlaylistMedia(m_item, m_address, m_context);
    show(m_choice);
}

// The lambdas capture copies of the parameters, so they stay valid when m_choice is replaced
// later. Each static_cast relies on its slot key being used for one widget type only.
void PlaylistMediaView::show(const PlaylistMediaChoice &choice)
{
    if (!m_slot)
        return;
    switch (choice.view) {
    case PlaylistMediaChoice::View::PendingDocument:
        // An empty area until the pages are known.
        m_slot->clear();
        break;
    case PlaylistMediaChoice::View::Document:
        m_slot->show(
            kChildKey + QStringLiteral("_pdf"), PdfPagesWidget::component(),
            [params = choice.pages] { return new PdfPagesWidget(params); },
            [params = choice.pages](QObject *child) { static_cast<PdfPagesWidget *>(child)->update(params); });
        break;
    case PlaylistMediaChoice::View::Video:
        m_slot->show(
            kChildKey + QStringLiteral("_video"), VideoPlayerWidget::component(),
            [params = choice.video] { return new VideoPlayerWidget(params); },
            [params = choice.video](QObject *child) { static_cast<VideoPlayerWidget *>(child)->update(params); });
        break;
    case PlaylistMediaChoice::View::Audio:
        m_slot->show(
            kChildKey + QStringLiteral("_audio"), AudioPlayerWidget::component(),
            [params = choice.audio] { return new AudioPlayerWidget(params); },
            [params = choice.audio](QObject *child) { static_cast<AudioPlayerWidget *>(child)->update(params); });
        break;
    case PlaylistMediaChoice::View::Image: {
        // One key for every picture: a new address keeps the old picture until the new one is decoded.
        const QString source = choice.imageSource;
        m_slot->show(
            kImageKey, ImageView::component(), [source] { return new ImageView(source); },
            [source](QObject *child) { static_cast<ImageView *>(child)->setLocation(source); });
        break;
    }
    case PlaylistMediaChoice::View::Error:
        // The message is part of the key, so a different error counts as a different child and no
        // updater is passed.
        m_slot->show(QStringLiteral("error_") + choice.errorMessage, PlaylistErrorMessage::component(),
                     [message = choice.errorMessage] { return new PlaylistErrorMessage(message); });
        break;
    }
    onChildChanged();
}

// Moves the signal watch to the slot's current child. Old connections are cut first, so a replaced
// child can no longer trigger the checks. Both checks then run at once, which catches a child that
// was ready or had failed before it was connected.
void PlaylistMediaView::onChildChanged()
{
    QObject *current = m_slot ? m_slot->currentController() : nullptr;
    if (current != m_watched) {
        for (const auto &connection : m_watch)
            disconnect(connection);
        m_watch.clear();
        m_watched = current;
        if (auto *image = qobject_cast<ImageView *>(current)) {
            m_watch.append(connect(image, &ImageView::readyChanged, this, &PlaylistMediaView::updateReady));
            m_watch.append(connect(image, &ImageView::pictureChanged, this, &PlaylistMediaView::onPictureChanged));
        } else if (current) {
            const int index = current->metaObject()->indexOfProperty("ready");
            if (index >= 0) {
                const QMetaMethod notify = current->metaObject()->property(index).notifySignal();
                // The lookup needs updateReady to remain a slot with exactly this signature: after
                // a rename indexOfMethod gives -1, the method is invalid, and the connection is
                // silently skipped.
                const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("updateReady()"));
                if (notify.isValid() && slot.isValid())
                    m_watch.append(connect(current, notify, this, slot));
            }
        }
    }
    onPictureChanged();
    updateReady();
}

void PlaylistMediaView::onPictureChanged()
{
    auto *image = qobject_cast<ImageView *>(m_slot ? m_slot->currentController() : nullptr);
    // The test of the view kind also ends a recursion: show below calls onChildChanged, which
    // comes back here, and by then m_choice is already the error.
    if (!image || !image->showsFallback() || m_choice.view != PlaylistMediaChoice::View::Image)
        return;
    // A file is tried once more from the network; the network gives up with the error view.
    if (!m_imageFromNetwork && !m_choice.imageSource.startsWith(QLatin1String("http")) && !m_item.fullUrl.isEmpty()) {
        // Flag and source are set before setLocation, so a pictureChanged emitted during that call
        // does not start the network attempt again.
        m_imageFromNetwork = true;
        m_choice.imageSource = m_item.fullUrl;
        image->setLocation(m_item.fullUrl);
        if (m_context.localPictureFailed)
            m_context.localPictureFailed();
        return;
    }
    m_choice = errorChoice(QStringLiteral("Failed to load image\n") + m_item.name);
    show(m_choice);
}

// Readiness is a latch: once true it stays true through later updates, and readyChanged is emitted
// once at most. While the slot has a pending child, the current one does not count.
void PlaylistMediaView::updateReady()
{
    if (m_ready || !m_slot || m_slot->pendingController())
        return;
    QObject *current = m_slot->currentController();
    if (!current || !isReadyController(current))
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}
