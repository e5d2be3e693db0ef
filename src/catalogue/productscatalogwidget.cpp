#include "catalogue/productscatalogwidget.h"

#include <QQmlEngine>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "catalogue/catalogbackgroundfill.h"
#include "catalogue/catalogboarditems.h"
#include "catalogue/catalogtimers.h"
#include "core/fontservice.h"

namespace catalog {

// One resolution of a background path: started once per kind and path, its answer kept for every
// later build.
struct ProductsCatalogWidget::BackgroundResolution {
    QString path;
    bool isVideo = false;
    bool done = false;
    std::optional<QString> location;
};

ProductsCatalogWidget::ProductsCatalogWidget(CatalogBoardArgs args, QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_config(ProductsCatalogConfig::fromAssignedObject(m_args.assignedObject)),
      m_items(new CatalogBoardItems(this))
{
    startFontLoad();
}

ProductsCatalogWidget::~ProductsCatalogWidget()
{
    disposeRotation();
    // The items go before the controller they were built for.
    delete m_box.data();
}

void ProductsCatalogWidget::update(CatalogBoardArgs args)
{
    const bool sameObject = args.generation == m_args.generation;
    const bool sameSize = args.boardWidth == m_args.boardWidth && args.boardHeight == m_args.boardHeight;
    if (sameObject && sameSize)
        return;
    // Background path and its resolution stay: an unchanged background is not resolved again.
    m_args = std::move(args);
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

const DayPart *ProductsCatalogWidget::activeDayPart() const
{
    return m_config.dayParts.empty() ? nullptr : &m_config.dayParts.front();
}

int ProductsCatalogWidget::page() const
{
    return m_pageRotation ? m_pageRotation->page() : 0;
}

int ProductsCatalogWidget::pageCount() const
{
    return m_pageRotation ? m_pageRotation->pageCount() : 0;
}

FontManager &ProductsCatalogWidget::fonts() const
{
    return m_args.fontManager ? *m_args.fontManager : FontManager::instance();
}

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

void ProductsCatalogWidget::buildMedia()
{
    const CatalogTheme &theme = activeDayPart()->partDesign.theme;
    const bool isVideo = theme.backgroundDesign == u"video";
    std::optional<QString> path;
    if (theme.backgroundDesign == u"image")
        path = theme.backgroundImage;
    else if (isVideo)
        path = theme.backgroundVideo;

    std::optional<CatalogBackgroundView> view;
    if (path) {
        const QString key = theme.backgroundDesign + u':' + *path;
        if (key != m_backgroundKey) {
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
        return;
    }
    if (!m_mediaItem || m_mediaController != view->controller || m_mediaComponent != view->component) {
        // The old item goes before a new one reads its controller.
        delete m_mediaItem.data();
        m_mediaController = view->controller;
        m_mediaComponent = view->component;
        m_mediaItem = m_items->create(qmlEngine(m_host), view->component,
                                      {{QStringLiteral("controller"), QVariant::fromValue(view->controller)}}, m_box);
        if (!m_mediaItem)
            return;
        m_mediaItem->setObjectName(QStringLiteral("catalogBackgroundMedia"));
        m_mediaItem->setZ(1);
    }
    m_mediaItem->setSize(m_box->size());
}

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
    if (!self || self->m_background != resolution || !self->activeDayPart())
        co_return;
    self->buildMedia();
}

void ProductsCatalogWidget::clearContent()
{
    m_pagedView = nullptr;
    delete m_content.data();
}

void ProductsCatalogWidget::buildContent()
{
    const DayPart &dayPart = *activeDayPart();
    std::vector<ProductCategory> categories;
    for (const ProductCategory &category : dayPart.partContent.sortedCategories()) {
        if (!category.visibleItems().empty())
            categories.push_back(category);
    }
    clearContent();
    m_content = new QQuickItem(m_box);
    m_content->setObjectName(QStringLiteral("catalogBoardContent"));
    m_content->setZ(2);
    m_content->setSize(m_box->size());
    if (dayPart.partDesign.displayType == u"image-grid")
        buildImageGrid(dayPart, categories);
    else
        buildColumns(dayPart, categories);
}

void ProductsCatalogWidget::buildColumns(const DayPart &, const std::vector<ProductCategory> &) {}

void ProductsCatalogWidget::buildImageGrid(const DayPart &, const std::vector<ProductCategory> &) {}

void ProductsCatalogWidget::ensureRotation(int pageCount, const DayPartDesign &design)
{
    if (m_pageRotation)
        return;
    m_pageRotation = new PageRotationController(pageCount, secondsToTimerMs(design.rotation.timeOnEachPage),
                                                Clock::instance(), this);
    connect(m_pageRotation, &PageRotationController::pageChanged, this, &ProductsCatalogWidget::onPageTurned);
    Q_EMIT pagesChanged();
    Q_EMIT pageChanged();
}

void ProductsCatalogWidget::disposeRotation()
{
    if (!m_pageRotation)
        return;
    m_pageRotation->dispose();
    m_pageRotation->deleteLater();
    m_pageRotation = nullptr;
}

void ProductsCatalogWidget::onPageTurned()
{
    Q_EMIT pageChanged();
}

void ProductsCatalogWidget::onMeasured(const QString &signature, const CatalogPages &pages)
{
    m_measuredSignature = signature;
    m_measuredPages = pages;
    disposeRotation();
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
    const DayPart *dayPart = self->activeDayPart();
    const DayPartDesign *design = dayPart ? &dayPart->partDesign : nullptr;
    if (!design || (!design->font && !design->fontPath)) {
        if (self->m_fontFamily) {
            self->m_fontFamily.reset();
            Q_EMIT self->fontFamilyChanged();
            self->build();
        }
        co_return;
    }
    std::optional<QString> result;
    if (design->isUploadedFont()) {
        const QString path = design->fontPath.value_or(QString());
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
    QPointer<FontWait> gate(wait.get());
    // The load goes on after the time is up: a font that arrives late is there for the next configuration.
    UncaughtErrors::runDetached(
        [](QPointer<FontManager> manager, QString family, QString url, QPointer<FontWait> gate) -> QCoro::Task<> {
            if (manager)
                co_await manager->loadFont(family, url);
            if (gate)
                gate->end(manager && manager->isLoaded(family));
        }(manager, family, url, gate));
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
    LogService::console(QStringLiteral("❌ ProductsCatalog font load failed for \"") + family + QStringLiteral("\" from ") +
                            url + QStringLiteral(": ") +
                            (wait->timedOut ? QStringLiteral("the font did not load within 10 seconds")
                                            : QStringLiteral("the text engine did not register the font")),
                        1);
    co_return std::nullopt;
}

} // namespace catalog

#include "productscatalogwidget.moc"
