/*
 * Fills the registries from which content is drawn, and holds the adapters between the media view
 * and its players. One part offers a view under each content type's name, then the template
 * elements, tables and queue texts. The other gives the media view a component, a creator and an
 * updater for video, audio and documents. Creator and updater of a kind share one parameter
 * builder, so a field added there reaches new and existing players alike.
 */
#include "app/contentwiring.h"

#include "catalogue/catalogueviewtype.h"
#include "media/audioplayerwidget.h"
#include "media/documentconfig.h"
#include "media/pdfpageswidget.h"
#include "media/videoplayerwidget.h"
#include "render/clockcounterviews.h"
#include "render/contentview.h"
#include "render/mediaview.h"
#include "render/queuescreenview.h"
#include "render/queuetextsource.h"
#include "render/sharedwebview.h"
#include "render/tablehost.h"
#include "render/templatecontent.h"
#include "render/templatemediaelements.h"
#include "render/templatersselement.h"
#include "render/templatetextelement.h"
#include "render/templatewidgetelements.h"
#include "render/widgethost.h"
#include "schedule/galleryitems.h"
#include "schedule/schedulewidget.h"
#include "widgets/queuehallservice.h"
#include "widgets/tablewidgetrenderer.h"

namespace {

// Copies nothing of the spec's duration or loop limit, which only the audio builder passes on.
VideoPlayerParams videoParams(const MediaChildSpec &spec)
{
    VideoPlayerParams params;
    params.url = spec.location;
    params.sourceKind = spec.sourceKind;
    params.filePath = spec.rawFallback;
    params.networkUrl = spec.networkUrl;
    params.mediaId = spec.mediaId;
    // The content id repeats the media id; the spec's own name travels separately as the content
    // name.
    params.contentId = spec.mediaId;
    params.contentName = spec.name;
    params.tracker = spec.tracker;
    params.muted = false;
    params.shouldLoop = spec.loop;
    params.source = spec.source;
    params.scheduleId = spec.scheduleId;
    return params;
}

AudioPlayerParams audioParams(const MediaChildSpec &spec)
{
    AudioPlayerParams params;
    params.fullUrl = spec.location;
    params.tracker = spec.tracker;
    params.mediaId = spec.mediaId;
    params.name = spec.name;
    params.durationInSeconds = spec.durationInSeconds;
    params.shouldLoop = spec.loop;
    // A limit on repeats goes along with the loop flag; video gets the flag alone.
    params.loopLimit = spec.loopLimit;
    params.source = spec.source;
    params.scheduleId = spec.scheduleId;
    return params;
}

// Pages come as ready image paths, while the way they are shown is read from the spec's document
// configuration.
PdfPagesParams pageParams(const MediaChildSpec &spec)
{
    const DocumentConfig config = DocumentConfig::from(spec.documentConfig);
    PdfPagesParams params;
    params.pdfPageImagePaths = spec.pages;
    params.displayType = config.displayType;
    params.slideType = config.slideType;
    params.scrollType = config.scrollType;
    // The number is taken over without conversion, so the configuration must already hold seconds.
    params.pageDurationSeconds = config.durationPerPage;
    return params;
}

} // namespace

void registerContentViews()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    registry.registerView(QStringLiteral("media"), mediaContentView());
    registry.registerView(QStringLiteral("web_page"), sharedWebViewContentView());
    registry.registerView(QStringLiteral("template"), templateContentView());
    registry.registerView(QStringLiteral("playlist"), galleryItemsView());
    registry.registerView(QStringLiteral("schedule"), scheduleWidgetView());
    registerTemplateMediaElements();
    registerTemplateTextElements();
    registerTemplateRssElements();
    registerTemplateWidgetElements();
    registerClockCounterElements();
    registerWidgetViews();
    catalog::registerCatalogueViews();
    // Full-screen tables and template table elements draw the table library's view.
    setTableViewFactory(&tableHostView);
    registerQueueScreenViews();
    // Queue text elements read the live feed of the one queue-display service.
    static QueueServiceTextSource *queueTexts = new QueueServiceTextSource(&QueueHallService::instance());
    // The static is built on the first call and nothing here deletes it, so the pointer handed
    // over stays valid; another call would hand over the same object.
    QueueTextSource::setInstance(queueTexts);
    // The widget dispatch creates tables from C++; QML may name the type too.
    registerTableTypes();

    // The kind decides which pair of functions handles a spec, so creator and updater must name
    // the same widget class.
    MediaView::setChildView(MediaChildKind::Video,
                            {VideoPlayerWidget::component(),
                             [](const MediaChildSpec &spec) { return new VideoPlayerWidget(videoParams(spec)); },
                             [](QObject *view, const MediaChildSpec &spec) {
                                 // The cast is unchecked: view must be a widget made by the
                                 // creator of this same entry, as any other type would be
                                 // undefined behaviour.
                                 static_cast<VideoPlayerWidget *>(view)->update(videoParams(spec));
                             }});
    MediaView::setChildView(MediaChildKind::Audio,
                            {AudioPlayerWidget::component(),
                             [](const MediaChildSpec &spec) { return new AudioPlayerWidget(audioParams(spec)); },
                             [](QObject *view, const MediaChildSpec &spec) {
                                 static_cast<AudioPlayerWidget *>(view)->update(audioParams(spec));
                             }});
    MediaView::setChildView(MediaChildKind::Document,
                            {PdfPagesWidget::component(),
                             [](const MediaChildSpec &spec) { return new PdfPagesWidget(pageParams(spec)); },
                             [](QObject *view, const MediaChildSpec &spec) {
                                 // The configuration is read again at each update, so a changed
                                 // display, slide or scroll type reaches the existing widget.
                                 static_cast<PdfPagesWidget *>(view)->update(pageParams(spec));
                             }});
}
