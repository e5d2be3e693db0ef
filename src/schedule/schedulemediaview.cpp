#include "schedule/schedulemediaview.h"
#include "base/jsontext.h"

#include "base/appfunctions.h"
#include "media/assetmanager.h"
#include "media/documentconfig.h"
#include "render/imageview.h"
#include "schedule/scheduleitemviews.h"

namespace {

const QStringList kVideoExtensions = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"),
                                      QStringLiteral("mkv"), QStringLiteral("webm")};
const QStringList kAudioExtensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
                                      QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("flac")};

QString extensionOf(const QString &source)
{
    const qsizetype dot = source.lastIndexOf(u'.');
    return dot < 0 ? QString() : source.mid(dot + 1).toLower();
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<int> wholeSeconds(const OrderedJson &value)
{
    if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        if (number >= INT_MIN && number <= INT_MAX)
            return int(number);
    }
    return std::nullopt;
}

ScheduleMediaChoice errorChoice(const QString &message)
{
    ScheduleMediaChoice choice;
    choice.view = ScheduleMediaChoice::View::Error;
    choice.key = QStringLiteral("error_") + message;
    choice.errorMessage = message;
    return choice;
}

} // namespace

bool schedulemedia::isVideoMedia(const QString &path, const QString &contentType)
{
    const QString ext = extensionOf(path);
    if (kVideoExtensions.contains(ext))
        return true;
    if (contentType.contains(QLatin1String("video")) && !kAudioExtensions.contains(ext))
        return true;
    return AssetManager::isHls(path);
}

QString schedulemedia::getAssetType(const QString &path)
{
    return path.startsWith(QLatin1String("http")) ? QStringLiteral("url") : QStringLiteral("assets");
}

ScheduleMediaChoice chooseScheduleMedia(const OrderedJson &item, const ScheduleMediaContext &context)
{
    const OrderedJson &object = jsonMember(item, "assignedObject");
    const QString contentType = readString(object, "contentType");
    // Unlike the rotation's display seconds, a shown item's document test heeds case.
    const bool isPdf = contentType.contains(QLatin1String("application"));
    safePrint(QStringLiteral("🎯 Building media content. Detected type: ") + contentType + QStringLiteral(", isPdf: ") +
                  flag(isPdf),
              3);

    ScheduleMediaChoice choice;
    if (isPdf) {
        const OrderedJson &paths = jsonMember(object, "pdfPageImagePaths");
        if (!paths.is_array() || paths.empty()) {
            safePrint(QStringLiteral("❌ PDF has no page images"), 1);
            return errorChoice(QStringLiteral("PDF pages not found"));
        }
        QStringList sources;
        for (const OrderedJson &page : paths) {
            OrderedJson single = OrderedJson::object();
            single["filePath"] = page.is_string() ? page : OrderedJson(textForm(page).toStdString());
            sources << (context.resolve ? context.resolve(single) : QString());
        }
        const DocumentConfig config = DocumentConfig::from(jsonMember(object, "config"));
        choice.view = ScheduleMediaChoice::View::Document;
        choice.key = QStringLiteral("pdf_") + sources.join(u'|');
        choice.pages.pdfPageImagePaths = sources;
        choice.pages.pageDurationSeconds = config.durationPerPage;
        choice.pages.displayType = config.displayType;
        choice.pages.slideType = config.slideType;
        choice.pages.scrollType = config.scrollType;
        return choice;
    }

    const QString source = context.resolve ? context.resolve(object) : QString();
    if (source.isEmpty())
        return errorChoice(QStringLiteral("No media file available"));
    const QString ext = extensionOf(source);
    const bool isVideo = schedulemedia::isVideoMedia(source, contentType);
    const bool isAudio = !isVideo && (kAudioExtensions.contains(ext) || contentType.contains(QLatin1String("audio")));
    safePrint(QStringLiteral("🎯 Media analysis:"), 3);
    safePrint(QStringLiteral("Path: ") + source, 3);
    safePrint(QStringLiteral("Ext: ") + ext, 3);
    safePrint(QStringLiteral("Video: ") + flag(isVideo) + QStringLiteral("  Audio: ") + flag(isAudio) +
                  QStringLiteral("  Image: ") + flag(!isVideo && !isAudio),
              3);

    const QString contentId = scheduleItemContentId(item);
    const QString title = readString(item, "title");
    if (isVideo) {
        choice.view = ScheduleMediaChoice::View::Video;
        choice.key = textForm(jsonMember(object, "publishedRefId"));
        VideoPlayerParams &video = choice.video;
        video.url = source;
        video.sourceKind = schedulemedia::getAssetType(source);
        const QString filePath = readString(object, "filePath");
        if (!filePath.isEmpty())
            video.filePath = schedulemedia::buildUrl(filePath, context.server);
        video.mediaId = readString(object, "mediaId");
        video.tracker = context.tracker;
        video.contentId = contentId;
        video.contentName = title;
        video.source = QStringLiteral("schedule");
        video.scheduleId = context.scheduleId;
        video.muted = false;
        video.shouldLoop = true;
        video.onReady = context.onReady;
        return choice;
    }
    if (isAudio) {
        choice.view = ScheduleMediaChoice::View::Audio;
        choice.key = QStringLiteral("audio_") + textForm(jsonMember(object, "mediaId"));
        AudioPlayerParams &audio = choice.audio;
        audio.fullUrl = source;
        audio.tracker = context.tracker;
        audio.mediaId = contentId;
        audio.name = title;
        audio.source = QStringLiteral("schedule");
        audio.scheduleId = context.scheduleId;
        audio.durationInSeconds = wholeSeconds(jsonMember(object, "durationInSeconds"));
        audio.shouldLoop = true;
        audio.loopLimit = -1;
        return choice;
    }
    choice.view = ScheduleMediaChoice::View::Image;
    // Keyed by the source: a new picture does not wait behind the previous one.
    choice.key = QStringLiteral("image_") + source;
    choice.imageSource = source;
    return choice;
}

QUrl ScheduleMediaError::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Schedule/ScheduleMediaErrorView.qml"));
}

ScheduleMediaView::ScheduleMediaView(OrderedJson item, ScheduleMediaContext context, QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_context(std::move(context))
{
}

QUrl ScheduleMediaView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Schedule/ScheduleMediaView.qml"));
}

void ScheduleMediaView::update(OrderedJson item)
{
    m_item = std::move(item);
    build();
}

void ScheduleMediaView::attachSlot(ContentSlot *slot)
{
    if (!slot || m_slot == slot)
        return;
    m_slot = slot;
    build();
}

ContentViewType ScheduleMediaView::childFor(const ScheduleMediaChoice &choice)
{
    ContentViewType view;
    switch (choice.view) {
    case ScheduleMediaChoice::View::Document:
        view.component = PdfPagesWidget::component();
        view.create = [params = choice.pages](const ContentArgs &) { return new PdfPagesWidget(params); };
        view.update = [params = choice.pages](QObject *child, const ContentArgs &) {
            static_cast<PdfPagesWidget *>(child)->update(params);
        };
        break;
    case ScheduleMediaChoice::View::Video:
        view.component = VideoPlayerWidget::component();
        view.create = [params = choice.video](const ContentArgs &) { return new VideoPlayerWidget(params); };
        view.update = [params = choice.video](QObject *child, const ContentArgs &) {
            static_cast<VideoPlayerWidget *>(child)->update(params);
        };
        break;
    case ScheduleMediaChoice::View::Audio:
        view.component = AudioPlayerWidget::component();
        view.create = [params = choice.audio](const ContentArgs &) { return new AudioPlayerWidget(params); };
        view.update = [params = choice.audio](QObject *child, const ContentArgs &) {
            static_cast<AudioPlayerWidget *>(child)->update(params);
        };
        break;
    case ScheduleMediaChoice::View::Image:
        view.component = ImageView::component();
        view.create = [source = choice.imageSource](const ContentArgs &) {
            return new ImageView(
                source, {.network = QStringLiteral("❌ Error loading network image in schedule: "), .level = 3});
        };
        break;
    case ScheduleMediaChoice::View::Error:
        view.component = ScheduleMediaError::component();
        view.create = [message = choice.errorMessage](const ContentArgs &) { return new ScheduleMediaError(message); };
        break;
    }
    return view;
}

void ScheduleMediaView::build()
{
    m_choice = chooseScheduleMedia(m_item, m_context);
    if (!m_slot)
        return;
    const ContentViewType view = childFor(m_choice);
    const ContentArgs args;
    m_slot->show(
        m_choice.key, view.component, [view, args] { return view.create(args); },
        [view, args](QObject *child) {
            if (view.update)
                view.update(child, args);
        });
}
