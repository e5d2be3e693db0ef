/*
 * Keeps a menu board's item tree in step with its arguments, inside one clipped box: a fill at z
 * 0, an image or video at z 1, the content at z 2. build() updates the first two in place and
 * makes the content anew. Column boards show fallback pages until a measurement calls back and
 * triggers a second build; image grids are paged at once. A page rotation survives plain rebuilds,
 * and its turns just move the strip that holds the pages. Fonts and background locations arrive
 * from coroutines, which check that their request is still current before they touch the board.
 */
#include "catalogue/productscatalogwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QPropertyAnimation>
#include <QQmlEngine>

#include <algorithm>
#include <utility>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "catalogue/catalogbackgroundfill.h"
#include "catalogue/catalogbackgroundvideo.h"
#include "catalogue/catalogboarditems.h"
#include "catalogue/catalogmeasure.h"
#include "catalogue/catalogviews.h"
#include "catalogue/catalogtimers.h"
#include "core/fontservice.h"

namespace catalog {

// One resolution of a background path: started once per kind and path, its answer kept for every
// later build.
struct ProductsCatalogWidget::BackgroundResolution {
    QString path;
    bool isVideo = false;
    // Set once the answer is in, whether or not it brought a location.
    bool done = false;
    // None while the resolution runs, and also after a failure or an empty answer; the board then
    // shows its fill.
    std::optional<QString> location;
};

ProductsCatalogWidget::ProductsCatalogWidget(CatalogBoardArgs args, QObject *parent)
    : QObject(parent), m_args(std::move(args)),
      m_config(ProductsCatalogConfig::fromAssignedObject(m_args.assignedObject)), m_items(new CatalogBoardItems(this))
{
    startFontLoad();
}

ProductsCatalogWidget::~ProductsCatalogWidget()
{
    disposeRotation();
    dropMeasure();
    // The items go before the controller they were built for.
    delete m_box.data();
}

// The generation number stands for the assigned object: a changed object under the same number
// goes unnoticed. With generation and size both equal, the new arguments are dropped whole, so a
// different font manager or base address alone is not taken over.
void ProductsCatalogWidget::update(CatalogBoardArgs args)
{
    const bool sameObject = args.generation == m_args.generation;
    const bool sameSize = args.boardWidth == m_args.boardWidth && args.boardHeight == m_args.boardHeight;
    if (sameObject && sameSize)
        return;
    // Background path and its resolution stay: an unchanged background is not resolved again.
    m_args = std::move(args);
    // What was derived from the old object goes before startFontLoad(), which can call build() at
    // once when the new design names no font. The raised serial makes a font load still under way
    // for the old object stale. A mere resize keeps the rotation, so the board stays on its page.
    if (!sameObject) {
        m_config = ProductsCatalogConfig::fromAssignedObject(m_args.assignedObject);
        ++m_configSerial;
        disposeRotation();
        m_measuredSignature.reset();
        m_measuredPages.reset();
        startFontLoad();
    }
    build();
}

void ProductsCatalogWidget::attachBoard(QQuickItem *host)
{
    m_host = host;
    build();
}

// The pointer leads into m_config and dangles once update() replaces it; do not use it across a
// co_await.
const DayPart *ProductsCatalogWidget::activeDayPart() const
{
    return m_config.dayParts.empty() ? nullptr : &m_config.dayParts.front();
}

int ProductsCatalogWidget::page() const
{
    return m_pageRotation ? m_pageRotation->page() : 0;
}

// A board of one page has a rotation controller too, only without a timer, and counts 1; without a
// controller the count is 0.
int ProductsCatalogWidget::pageCount() const
{
    return m_pageRotation ? m_pageRotation->pageCount() : 0;
}

FontManager &ProductsCatalogWidget::fonts() const
{
    return m_args.fontManager ? *m_args.fontManager : FontManager::instance();
}

// Does nothing until attachBoard() has given a host. After that it may be called as often as
// needed, and built() follows on both paths, with or without a day part.
void ProductsCatalogWidget::build()
{
    if (!m_host)
        return;
    if (!m_box) {
        m_box = new QQuickItem(m_host);
        m_box->setObjectName(QStringLiteral("catalogBoardBox"));
        m_box->setClip(true);
    }
    m_box->setSize(QSizeF(std::max(0.0, m_args.boardWidth), std::max(0.0, m_args.boardHeight)));
    const DayPart *dayPart = activeDayPart();
    if (!dayPart) {
        // Nothing to show: the empty box of the board's size.
        delete m_fillItem.data();
        delete m_mediaItem.data();
        m_mediaController = nullptr;
        m_mediaComponent.clear();
        clearContent();
        dropMeasure();
        Q_EMIT built();
        return;
    }
    buildBackground();
    buildMedia();
    buildContent();
    Q_EMIT built();
}

void ProductsCatalogWidget::buildBackground()
{
    const DayPart *dayPart = activeDayPart();
    const QVariantMap fill = backgroundFillProperties(dayPart->partDesign.theme.backgroundDecoration());
    // If creation failed, the pointer stays null and the next build tries again. An existing item
    // gets the new values by property name instead of being replaced.
    if (!m_fillItem) {
        m_fillItem = m_items->create(qmlEngine(m_host), backgroundFillComponent(), fill, m_box);
        if (!m_fillItem)
            return;
        m_fillItem->setZ(0);
    } else {
        for (auto it = fill.begin(); it != fill.end(); ++it)
            m_fillItem->setProperty(it.key().toUtf8().constData(), it.value());
    }
    m_fillItem->setSize(m_box->size());
}

// Runs in each build with a day part and once more when a background location arrives, so it must
// cope with being repeated: an unchanged controller and component leave the media item standing
// and only its size is set.
void ProductsCatalogWidget::buildMedia()
{
    // The view may be gone before its controller.
    if (!m_box || !activeDayPart())
        return;
    const CatalogTheme &theme = activeDayPart()->partDesign.theme;
    const bool isVideo = theme.backgroundDesign == u"video";
    std::optional<QString> path;
    if (theme.backgroundDesign == u"image")
        path = theme.backgroundImage;
    else if (isVideo)
        path = theme.backgroundVideo;

    std::optional<CatalogBackgroundView> view;
    if (path) {
        // The kind is part of the key, so one path used first as an image and then as a video is
        // resolved twice. A failed answer is kept like a good one and not asked for again while
        // the key stays the same.
        const QString key = theme.backgroundDesign + u':' + *path;
        if (key != m_backgroundKey) {
            // Key and resolution are stored before the resolver is called: if it answers without
            // suspending, resolveBackground() calls buildMedia() from inside this call, and that
            // inner run must find them instead of starting a second resolution.
            m_backgroundKey = key;
            m_background = std::make_shared<BackgroundResolution>();
            m_background->path = *path;
            m_background->isVideo = isVideo;
            if (m_args.backgroundResolver) {
                UncaughtErrors::runDetached(
                    resolveBackground(QPointer(this), m_background, m_args.backgroundResolver(*path, isVideo)));
            } else {
                m_background->done = true;
            }
        }
        if (m_background && m_background->location && m_args.backgroundBuilder)
            view = m_args.backgroundBuilder(*m_background->location, *path, isVideo);
    }

    if (!view || !view->controller) {
        delete m_mediaItem.data();
        m_mediaController = nullptr;
        m_mediaComponent.clear();
        coverFill();
        return;
    }
    if (!m_mediaItem || m_mediaController != view->controller || m_mediaComponent != view->component) {
        // The old item goes before a new one reads its controller.
        delete m_mediaItem.data();
        m_mediaController = view->controller;
        m_mediaComponent = view->component;
        m_mediaItem = m_items->create(qmlEngine(m_host), view->component,
                                      {{QStringLiteral("controller"), QVariant::fromValue(view->controller)}}, m_box);
        if (!m_mediaItem) {
            coverFill();
            return;
        }
        m_mediaItem->setObjectName(QStringLiteral("catalogBackgroundMedia"));
        m_mediaItem->setZ(1);
        // The media item is the context of the connection, so a replaced item takes its connection
        // along even if the controller lives on.
        if (auto *video = qobject_cast<CatalogBackgroundVideo *>(m_mediaController.data()))
            connect(video, &CatalogBackgroundVideo::showingChanged, m_mediaItem, [this] { coverFill(); });
    }
    m_mediaItem->setSize(m_box->size());
    coverFill();
}

// A showing video covers the whole box with opaque pictures: the fill under it is not drawn, which
// spares the software renderer a whole-screen pass for every video frame.
void ProductsCatalogWidget::coverFill()
{
    if (!m_fillItem)
        return;
    const auto *video = qobject_cast<CatalogBackgroundVideo *>(m_mediaController.data());
    // The fill comes back as soon as one condition fails: no media item, a controller that is not
    // a video, or a video not showing yet.
    m_fillItem->setVisible(!(m_mediaItem && video && video->showing()));
}

// Takes the widget as a QPointer because it can be deleted while the resolver is awaited. The
// resolution is shared, so writing the answer into it is possible even then.
QCoro::Task<> ProductsCatalogWidget::resolveBackground(QPointer<ProductsCatalogWidget> self,
                                                       std::shared_ptr<BackgroundResolution> resolution,
                                                       QCoro::Task<std::optional<QString>> task)
{
    std::optional<QString> location;
    try {
        location = co_await std::move(task);
    } catch (...) {
        // The caller reports its own failures; the board shows its fill.
        location.reset();
    }
    resolution->done = true;
    resolution->location = location && !location->isEmpty() ? location : std::nullopt;
    // Comparing the pointers tells whether a newer background has taken this one's place; its late
    // answer must not rebuild the media.
    if (!self || self->m_background != resolution)
        co_return;
    self->buildMedia();
}

void ProductsCatalogWidget::clearContent()
{
    // These all live below m_content and are deleted with it, so the pointers are cleared before
    // the delete.
    m_pagedView = nullptr;
    m_strip = nullptr;
    m_slide = nullptr;
    m_header = nullptr;
    m_counter = false;
    delete m_content.data();
}

void ProductsCatalogWidget::dropMeasure()
{
    if (!m_measure)
        return;
    // Its items go now; the pass itself after this turn, since it may be the caller.
    m_measure->cancel();
    m_measure->deleteLater();
    m_measure = nullptr;
}

CatalogMeasure *ProductsCatalogWidget::measuring() const
{
    return m_measure;
}

// Needs an active day part, which it dereferences unchecked; its callers run only after build()
// has made sure of one.
CatalogViewContext ProductsCatalogWidget::viewContext() const
{
    CatalogViewContext context;
    context.engine = m_host ? qmlEngine(m_host) : nullptr;
    context.design = activeDayPart()->partDesign;
    context.scale = scale();
    context.fontFamily = m_fontFamily;
    context.clock = Clock::instance();
    context.assetsFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
    return context;
}

void ProductsCatalogWidget::buildContent()
{
    const DayPart &dayPart = *activeDayPart();
    std::vector<ProductCategory> categories;
    // Categories with nothing visible are left out here, before paging, so they take part neither
    // in the measurement nor in the image grid.
    for (const ProductCategory &category : dayPart.partContent.sortedCategories()) {
        if (!category.visibleItems().empty())
            categories.push_back(category);
    }
    clearContent();
    m_content = new QQuickItem(m_box);
    m_content->setObjectName(QStringLiteral("catalogBoardContent"));
    m_content->setZ(2);
    m_content->setSize(m_box->size());
    if (dayPart.partDesign.displayType == u"image-grid") {
        dropMeasure();
        buildImageGrid(dayPart, categories);
    } else {
        buildColumns(dayPart, categories);
    }
}

// Takes one of three ways. Pages measured under the same signature are drawn directly. Otherwise
// fallback pages are drawn, and a measurement already running for this signature is left to
// finish, or else a new one replaces it. Restarting on each build would throw away the work of a
// pass that is about to answer. The font family goes into the signature, so a font that arrives
// later leads to a new measurement.
void ProductsCatalogWidget::buildColumns(const DayPart &dayPart, const std::vector<ProductCategory> &categories)
{
    const double width = m_args.boardWidth;
    const double height = m_args.boardHeight;
    const DayPartDesign &design = dayPart.partDesign;
    const int maxColumns = maxCategoryColumns(design, width < height, width);
    const QString signature = signatureFor(dayPart, categories, maxColumns, width, height, m_fontFamily);
    if (m_measuredSignature == signature && m_measuredPages) {
        dropMeasure();
        buildPagedContent(dayPart, *m_measuredPages);
        return;
    }
    // Shown for the one turn the measurement takes.
    buildPagedContent(dayPart, fallbackPages(categories, maxColumns));
    if (m_measure && m_measure->signature() == signature)
        return;
    dropMeasure();
    CatalogMeasure::Input input{viewContext(), dayPart, categories, minCategoryColumns(design, maxColumns),
                                maxColumns,    width,   height,     signature};
    QPointer<ProductsCatalogWidget> self(this);
    m_measure = new CatalogMeasure(
        std::move(input), m_box,
        [self](const QString &measured, const CatalogPages &pages) {
            if (self)
                self->onMeasured(measured, pages);
        },
        this);
}

QQuickItem *ProductsCatalogWidget::createPages(const QRectF &box, int count, bool rtl)
{
    // A board rebuilt with fewer pages may have stood beyond the new end: position 4 with three
    // pages becomes 2, and with no pages the range shrinks to 0. The strip starts at this old
    // position, so slideToPage() can move on from what was last seen.
    m_pagePosition = std::clamp(m_pagePosition, 0, std::max(0, count - 1));
    m_stripRtl = rtl;
    m_pagedView = new QQuickItem(m_content);
    m_pagedView->setObjectName(QStringLiteral("catalogPages"));
    m_pagedView->setClip(true);
    m_pagedView->setPosition(box.topLeft());
    m_pagedView->setSize(box.size());
    m_strip = new QQuickItem(m_pagedView);
    m_strip->setObjectName(QStringLiteral("catalogPageStrip"));
    m_strip->setSize(box.size());
    m_strip->setX(stripX(m_pagePosition));
    // A turn only moves the strip: one transform on the scene graph, nothing laid out again.
    m_slide = new QPropertyAnimation(m_strip, "x", m_strip);
    m_slide->setDuration(kPageSlideMs);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_slide->setEasingCurve(easeInOut);
    // Hides the page that was left, which had to stay visible during the slide.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] { showOnlyPages(m_pagePosition, m_pagePosition); });
    return m_pagedView;
}

// The strip's x that brings a page into view. At a width of 1000, page 2 needs -2000, or 2000 from
// right to left. pageSlot() places the page at the negated value, so strip and slot add up to 0
// for the page in view.
double ProductsCatalogWidget::stripX(int page) const
{
    // Right to left, the next page comes in from the left.
    const double width = m_pagedView ? m_pagedView->width() : 0;
    return (m_stripRtl ? page : -page) * width;
}

QQuickItem *ProductsCatalogWidget::pageSlot(int index)
{
    auto *slot = new QQuickItem(m_strip);
    slot->setObjectName(QStringLiteral("catalogPage") + QString::number(index));
    slot->setClip(true);
    slot->setPosition(QPointF(-stripX(index), 0));
    slot->setSize(m_strip->size());
    slot->setVisible(index == m_pagePosition);
    return slot;
}

bool ProductsCatalogWidget::isSliding() const
{
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

void ProductsCatalogWidget::buildPagedContent(const DayPart &dayPart, const CatalogPages &pages)
{
    const DayPartDesign &design = dayPart.partDesign;
    // Comes before page() is read below: after a disposed rotation the new one puts the board back
    // on page 0, and the counter must show that.
    ensureRotation(int(pages.size()), design);
    const CatalogViewContext context = viewContext();
    const CatalogSpacing spacing = catalogSpacing(context.scale.withImages());
    const double width = m_args.boardWidth;
    const double height = m_args.boardHeight;
    const double inner = std::max(0.0, width - 2 * spacing.boardPadding);
    const bool rtl = design.isRtl();

    m_counter = showsPageCounter(design, pages.size());
    m_counterSeconds = double(design.rotation.timeOnEachPage);
    m_header = createCatalogHeader(context, HeaderKind::columns, width, height, dayPart.partContent,
                                   dayPart.partContent.title, m_counter, inner, m_content);
    double top = spacing.boardPadding;
    if (m_header) {
        m_header->setPosition(QPointF(spacing.boardPadding, spacing.boardPadding));
        // The counter is set before the polish and the height read after it, so that the pages
        // start below the header as it will be drawn.
        if (m_counter)
            setHeaderPageCounter(m_header, page(), int(pages.size()), m_counterSeconds);
        polishItemTree(m_header);
        top += m_header->height();
    }
    top += spacing.headerSpacing;
    // With a padding of 24, a header of 100 and a header spacing of 16 the pages start at 140, and
    // on a board 1080 high they get 1080 - 24 - 140 = 916. The clamp gives height 0 when the
    // header uses up the board.
    createPages(QRectF(spacing.boardPadding, top, inner, std::max(0.0, height - spacing.boardPadding - top)),
                int(pages.size()), rtl);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        QQuickItem *slot = pageSlot(int(k));
        // The columns share the page's width equally, from the start edge.
        const std::vector<CatalogColumn> columns = drawnColumns(pages[k]);
        // An empty page keeps its slot, since showOnlyPages() finds pages by their place in the
        // strip. Leaving here also avoids dividing by zero columns.
        if (columns.empty())
            continue;
        const double n = double(columns.size());
        // Three columns in 1000 with a gap of 20 are (1000 - 40) / 3 = 320 wide and start at 0,
        // 340 and 680. Right to left the first one starts at 1000 - 0 - 320 = 680.
        const double columnWidth = (slot->width() - (n - 1) * spacing.columnGap) / n;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            QQuickItem *column = m_items->create(qmlEngine(m_host), boardColumnComponent(), {}, slot);
            if (!column)
                continue;
            const double x = double(c) * (columnWidth + spacing.columnGap);
            column->setX(rtl ? slot->width() - x - columnWidth : x);
            column->setWidth(columnWidth);
            for (const ProductCategory &slice : columns[c])
                createCategorySection(context, slice, columnWidth, column);
        }
    }
    slideToPage();
}

void ProductsCatalogWidget::buildImageGrid(const DayPart &dayPart, const std::vector<ProductCategory> &categories)
{
    const DayPartDesign &design = dayPart.partDesign;
    const std::vector<ImageGridPage> pages = buildImageGridPages(categories, imageGridItemsPerPage(design));
    // The old content is already cleared at this point, so a grid without products leaves a bare
    // content item and creates no rotation.
    if (pages.empty())
        return;
    ensureRotation(int(pages.size()), design);
    const CatalogViewContext context = viewContext();
    const double width = m_args.boardWidth;
    const double height = m_args.boardHeight;
    const bool portrait = height > width;
    const GridContentPlan plan = imageGridContent(design, pages.size(), width, height, context.scale.imageGrid());

    m_counter = plan.counter;
    m_counterSeconds = double(design.rotation.timeOnEachPage);
    m_header = createCatalogHeader(context, HeaderKind::imageGrid, width, height, dayPart.partContent,
                                   dayPart.partContent.title, m_counter, std::max(0.0, width - 2 * plan.headerPadding),
                                   m_content);
    double top = 0;
    if (m_header) {
        m_header->setPosition(QPointF(plan.headerPadding, plan.headerPadding));
        if (m_counter)
            setHeaderPageCounter(m_header, page(), int(pages.size()), m_counterSeconds);
        polishItemTree(m_header);
        top = plan.headerPadding + m_header->height();
    }
    // The padding applies above and below the page: with the header ending at 120 and a padding of
    // 30, a board 1080 high has its page from 150 to 1050.
    const QRectF box(plan.pagePadding, top + plan.pagePadding, std::max(0.0, width - 2 * plan.pagePadding),
                     std::max(0.0, height - top - 2 * plan.pagePadding));
    createPages(box, int(pages.size()), design.isRtl());
    for (std::size_t k = 0; k < pages.size(); ++k) {
        QQuickItem *slot = pageSlot(int(k));
        createImageGridPage(context, pages[k], portrait, pages.size() == 1, slot->width(), slot->height(), slot);
    }
    slideToPage();
}

// Pages out of sight are hidden: the scene graph draws (and, while the strip moves, re-uploads)
// every visible node, clipped or not, and a video behind the board redraws the scene each frame.
void ProductsCatalogWidget::showOnlyPages(int from, int to)
{
    if (!m_strip)
        return;
    // Relies on the strip's child items being the page slots alone, in page order; another item
    // added to the strip would shift the indexes.
    const QList<QQuickItem *> pages = m_strip->childItems();
    for (int k = 0; k < pages.size(); ++k)
        pages[k]->setVisible(k == from || k == to);
}

// Moves the strip from the position last shown to the rotation's page, after a turn as well as at
// the end of a build. From page 2 back to 0 only these two are visible, so page 1 stays hidden
// while the strip passes it.
void ProductsCatalogWidget::slideToPage()
{
    const int target = page();
    const int from = m_pagePosition;
    m_pagePosition = target;
    if (m_strip && m_slide) {
        const double end = stripX(target);
        m_slide->stop();
        // Outside a window nobody sees the slide, so the strip jumps to its end.
        if (!m_strip->window()) {
            m_strip->setX(end);
            showOnlyPages(target, target);
        } else if (m_strip->x() != end) {
            showOnlyPages(from, target);
            // Reading x after stop() lets a slide that was interrupted halfway go on from where
            // the strip stands, without a jump.
            m_slide->setStartValue(m_strip->x());
            m_slide->setEndValue(end);
            m_slide->start();
        } else {
            showOnlyPages(target, target);
        }
    }
    if (m_header && m_counter)
        setHeaderPageCounter(m_header, target, pageCount(), m_counterSeconds);
}

// An existing rotation is kept together with its page count and interval. When new pages are to
// count, it has to be disposed first, as update() and onMeasured() do.
void ProductsCatalogWidget::ensureRotation(int pageCount, const DayPartDesign &design)
{
    if (m_pageRotation)
        return;
    m_pageRotation = new PageRotationController(pageCount, secondsToTimerMs(design.rotation.timeOnEachPage),
                                                Clock::instance(), this);
    connect(m_pageRotation, &PageRotationController::pageChanged, this, &ProductsCatalogWidget::onPageTurned);
    Q_EMIT pagesChanged();
    // A new rotation starts at the first page; a board already there has not turned.
    if (std::exchange(m_shownPage, 0) != 0)
        Q_EMIT pageChanged();
}

void ProductsCatalogWidget::disposeRotation()
{
    if (!m_pageRotation)
        return;
    m_pageRotation->dispose();
    // Deleted later rather than here, because a listener of its pageChanged signal may be what led
    // to this call.
    m_pageRotation->deleteLater();
    m_pageRotation = nullptr;
}

void ProductsCatalogWidget::onPageTurned()
{
    // A turn slides the strip; nothing is built or laid out again.
    slideToPage();
    // Remembers the page last announced, so that ensureRotation() can tell whether a fresh start
    // at page 0 is a change worth signalling.
    m_shownPage = page();
    Q_EMIT pageChanged();
}

// The result is copied before dropMeasure() cancels the pass that delivered it. Disposing the
// rotation lets the build take the measured page count instead of the fallback's; that build finds
// the signature matching and draws the measured pages, unless something in the signature has
// changed meanwhile.
void ProductsCatalogWidget::onMeasured(const QString &signature, const CatalogPages &pages)
{
    m_measuredSignature = signature;
    m_measuredPages = pages;
    disposeRotation();
    dropMeasure();
    build();
    Q_EMIT paginated();
}

// ---------------------------------------------------------------------------------------------
// Fonts

void ProductsCatalogWidget::startFontLoad()
{
    UncaughtErrors::runDetached(initFont(QPointer(this), m_configSerial));
}

QCoro::Task<> ProductsCatalogWidget::initFont(QPointer<ProductsCatalogWidget> self, quint64 serial)
{
    // No check of self is needed yet: the task starts running inside startFontLoad(), and the
    // widget cannot go before the first co_await.
    const DayPart *dayPart = self->activeDayPart();
    const DayPartDesign *design = dayPart ? &dayPart->partDesign : nullptr;
    if (!design || (!design->font && !design->fontPath)) {
        // The family of an earlier configuration must not carry over to a design that names no
        // font.
        if (self->m_fontFamily) {
            self->m_fontFamily.reset();
            Q_EMIT self->fontFamilyChanged();
            self->build();
        }
        co_return;
    }
    std::optional<QString> result;
    if (design->isUploadedFont()) {
        // Copied out of the design, which update() may replace while the font loads.
        const QString path = design->fontPath.value_or(QString());
        // Without a given name the file name serves as the family: "/uploads/menu.ttf" gives
        // "menu.ttf".
        const QString family = design->font ? *design->font : path.section(u'/', -1);
        result = co_await loadUploadedFont(self, family, path);
    } else if (const std::optional<QString> name = design->googleFontName()) {
        const bool loaded = co_await GoogleFontService::load(*name);
        if (loaded)
            result = name;
    }
    // Another configuration arrived (or the board went) while the font loaded.
    const bool stale = !self || self->m_configSerial != serial;
    safePrint(QStringLiteral("🔤 ProductsCatalog font: \"") + result.value_or(QStringLiteral("null")) +
              (stale ? QStringLiteral("\" (stale, skipped)") : QStringLiteral("\" (applied)")));
    if (stale)
        co_return;
    // An unchanged family needs no rebuild. A failed load leaves the result empty, which drops the
    // earlier family and returns the board to the default.
    if (self->m_fontFamily == result)
        co_return;
    self->m_fontFamily = result;
    Q_EMIT self->fontFamilyChanged();
    self->build();
}

namespace {

// Ends the wait for an uploaded font: its load is over, or its time is up.
class FontWait : public QObject {
    Q_OBJECT
public:
    bool ended = false;
    bool loaded = false;
    bool timedOut = false;
    void end(bool arrived, bool late = false)
    {
        // The first call decides. If the time runs out first, a font arriving afterwards no longer
        // changes the outcome of this wait.
        if (ended)
            return;
        ended = true;
        loaded = arrived;
        timedOut = late;
        Q_EMIT over();
    }
Q_SIGNALS:
    void over();
};

} // namespace

// Gives the family once the font manager has it, or nothing on failure or timeout. The parameters
// are taken by value, because the coroutine can outlive the caller's strings and the widget.
QCoro::Task<std::optional<QString>> ProductsCatalogWidget::loadUploadedFont(QPointer<ProductsCatalogWidget> self,
                                                                            QString family, QString path)
{
    if (!self)
        co_return std::nullopt;
    QPointer<FontManager> manager(&self->fonts());
    if (manager->isLoaded(family))
        co_return family;
    // The path starts with "/", so the address stays on the server's origin.
    const QString url = path.startsWith(QLatin1String("http")) ? path : self->m_args.baseUrl + path;

    auto wait = std::make_unique<FontWait>();
    // The wait object belongs to this coroutine and goes when it returns; the load and the timer
    // hold only this guarded pointer and find it null afterwards.
    QPointer<FontWait> gate(wait.get());
    // The load goes on after the time is up: a font that arrives late is there for the next configuration.
    UncaughtErrors::runDetached(
        [](QPointer<FontManager> manager, QString family, QString url, QPointer<FontWait> gate) -> QCoro::Task<> {
            // What the body uses comes in as parameters, which are copied into the coroutine's
            // frame. Captures would go with the temporary lambda while the load is still
            // suspended.
            if (manager)
                co_await manager->loadFont(family, url);
            if (gate)
                gate->end(manager && manager->isLoaded(family));
        }(manager, family, url, gate));
    // A load that finished without suspending has already emitted over(); waiting for the signal
    // now would never end.
    if (!wait->ended) {
        Clock::instance()->singleShot(kFontWaitMs, wait.get(), [gate] {
            if (gate)
                gate->end(false, true);
        });
        co_await waitForSignal(wait.get(), &FontWait::over);
    }
    if (wait->loaded)
        co_return family;
    // Developer console only, not the log.
    LogService::console(QStringLiteral("❌ ProductsCatalog font load failed for \"") + family +
                            QStringLiteral("\" from ") + url + QStringLiteral(": ") +
                            (wait->timedOut ? QStringLiteral("the font did not load within 10 seconds")
                                            : QStringLiteral("the text engine did not register the font")),
                        1);
    co_return std::nullopt;
}

} // namespace catalog

#include "productscatalogwidget.moc"
