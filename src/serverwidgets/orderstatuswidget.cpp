/*
 * Runs the order board: it polls an API for orders and keeps the state, style and layout that the
 * view draws. Timers and configuration changes lead to fetchOrders, which starts the coroutine
 * load; its reply goes to applyOrders, a failure to handleError. Both end in stateChanged, and
 * orders once shown stay up while later loads run or fail. m_cancelToken and m_loadRunning keep
 * one load current, and a generation number does the same for the font. The configuration has to
 * be read before the font, the load and the refresh timer, which all take their settings from it.
 */
#include "serverwidgets/orderstatuswidget.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <limits>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "base/rendercounters.h"
#include "base/uncaughterrors.h"
#include "core/fontservice.h"
#include "core/jsonpathresolver.h"
#include "core/textfonts.h"
#include "media/mpvplayerengine.h"
#include "net/httpclient.h"
#include "serverwidgets/orderstatusrequest.h"

using Json = nlohmann::ordered_json;

namespace {

// Request lines go to the console only: at one poll a second they would fill the day file.
// Problems (levels 0 and 1) reach the day file too.
void orderLog(const QString &line, int level)
{
    if (level <= 1)
        safePrint(line, level);
    else
        LogService::console(line, level);
}

const QString kTag = QStringLiteral("[orders] ");

// The number a card shows: the text form of the order's orderId, "" without one.
QString orderNumber(const Json &order)
{
    const Json &id = jsonMember(order, "orderId");
    return id.is_null() ? QString() : textForm(id);
}

// The limit counts objects, not list elements. An order without an id still takes a place, with an
// empty number.
QStringList orderNumbers(const Json &list, qsizetype limit)
{
    QStringList numbers;
    for (const Json &order : list) {
        if (numbers.size() >= limit)
            break;
        // Only objects are orders; an order's other keys (its items among them) are not read.
        if (order.is_object())
            numbers.append(orderNumber(order));
    }
    return numbers;
}

} // namespace

OrderStatusWidget::OrderStatusWidget(Json assignedObject, OrderStatusServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // The client comes first because load takes its raw pointer. The object is moved into the
    // member only after readConfig has read it.
    newClient();
    readConfig(assignedObject);
    m_assignedObject = std::move(assignedObject);
    initFont();
    fetchOrders();
    startRefreshTimer();
}

OrderStatusWidget::~OrderStatusWidget()
{
    // Cancelled before the client goes: a load that resumes during the abort still finds its
    // QPointer set, since that clears only in ~QObject, and it is the token that makes it return
    // before touching members.
    m_cancelToken.cancel(QStringLiteral("board removed"));
    if (m_refreshTimer)
        m_refreshTimer->stop();
    if (m_retryTimer)
        m_retryTimer->stop();
    if (m_audioPlayer)
        m_audioPlayer->stop();
    // Requests still running are aborted with the client.
    m_client.reset();
}

QUrl OrderStatusWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/OrderStatusView.qml"));
}

// The board's timers all come from here, so a clock passed in the services governs the font wait,
// the refresh and the retries alike.
Clock *OrderStatusWidget::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

// Assigning destroys the previous client, so a raw pointer taken from it must not be used
// afterwards.
void OrderStatusWidget::newClient()
{
    m_client = std::make_unique<HttpClient>();
}

// Tells whether two assigned objects mean the same board. A published hash decides when present;
// otherwise the text of the config does, where a different key order already counts as a change.
// dump throws on strings that are not UTF-8, which gives nullopt.
std::optional<QString> OrderStatusWidget::contentIdentity(const Json &assignedObject)
{
    const Json &hash = jsonMember(assignedObject, "publishedContentHash");
    if (!hash.is_null())
        return textForm(hash);
    try {
        return QString::fromStdString(jsonMember(assignedObject, "config").dump());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void OrderStatusWidget::readConfig(const Json &assignedObject)
{
    const Json &config = jsonMember(assignedObject, "config");
    // Anything but an object is read as an empty one, which yields the defaults.
    m_config = OrderStatusConfig::fromJson(config.is_object() ? config : Json::object());
    // The picture may be another one now, so the solid colour stands in until the view reports it
    // ready.
    m_imageReady = false;
    relayout();
    Q_EMIT styleChanged();
}

void OrderStatusWidget::update(Json assignedObject)
{
    // Same content leaves the running load, the timers and the known ready orders untouched.
    if (contentIdentity(m_assignedObject) == contentIdentity(assignedObject))
        return;
    readConfig(assignedObject);
    m_assignedObject = std::move(assignedObject);
    initFont();
    // Forgotten because they belong to the old source; the first reply of the new one then fills
    // the board without ringing.
    m_seenReadyIds.clear();
    m_hasLoadedOnce = false;
    // Restarts because a load under way still asks the old address. The orders on screen remain
    // until the new reply arrives.
    fetchOrders(true);
    startRefreshTimer();
}

void OrderStatusWidget::setViewSize(QSizeF size)
{
    if (size == m_viewSize)
        return;
    m_viewSize = size;
    relayout();
}

// The layout is a stored result of view size, configuration and both order lists, so a change to
// one of them has to be followed by this call.
void OrderStatusWidget::relayout()
{
    m_layout = orderBoardLayout(m_viewSize, m_config, m_preparingOrders, m_readyOrders);
    Q_EMIT layoutChanged();
}

// 0 is waiting, 1 is the error text, 2 is the board. The font is waited for first. A failed first
// load gives 1 and goes back to 0 while the retry runs; once there is data, neither loading nor an
// error leaves 2.
int OrderStatusWidget::contentState() const
{
    if (!m_fontReady || (m_isLoading && !m_hasData))
        return 0;
    if (m_error && !m_hasData)
        return 1;
    return 2;
}

QUrl OrderStatusWidget::imageSource() const
{
    const OrderStatusBackgroundConfig &background = m_config.styling.background;
    if (background.type != OrderStatusBackgroundType::image || background.image.isEmpty())
        return {};
    // Only pictures on http or https are fetched; anything else shows the solid colour.
    const QUrl url(background.image);
    return HttpClient::isFetchableUrl(url) ? url : QUrl();
}

bool OrderStatusWidget::solidShown() const
{
    switch (m_config.styling.background.type) {
    case OrderStatusBackgroundType::solid:
        return true;
    case OrderStatusBackgroundType::gradient:
        return false;
    case OrderStatusBackgroundType::image:
        // The colour also stays when the address is not one that may be fetched, since no picture
        // will come to cover it.
        return !m_imageReady || imageSource().isEmpty();
    }
    return true;
}

// Depends on the configuration alone, not on the picture having loaded, so the tint also lies over
// the solid colour standing in for it.
bool OrderStatusWidget::tintShown() const
{
    const OrderStatusBackgroundConfig &background = m_config.styling.background;
    return background.type == OrderStatusBackgroundType::image && !background.image.isEmpty() && background.tintEnabled;
}

QColor OrderStatusWidget::tintColor() const
{
    QColor colour = m_config.styling.background.tintColor;
    // The opacity multiplies the colour's own alpha: half-transparent at an opacity of 0.5 gives
    // 0.25.
    colour.setAlphaF(float(colour.alphaF() * m_config.styling.background.tintOpacity));
    return colour;
}

// A twentieth of the width: 600 gives 30, anything under 400 gives 20, anything over 960 gives 48.
double OrderStatusWidget::errorIconSize() const
{
    return std::clamp(0.05 * m_viewSize.width(), 20.0, 48.0);
}

double OrderStatusWidget::errorTextSize() const
{
    return std::clamp(0.02 * m_viewSize.width(), 12.0, 18.0);
}

void OrderStatusWidget::imageStatus(int status)
{
    // Image.Ready is 1; loading, null and error show the solid colour.
    const bool ready = status == 1;
    // Steps such as null to loading change nothing visible, so they send no signal.
    if (ready == m_imageReady)
        return;
    m_imageReady = ready;
    Q_EMIT styleChanged();
}

bool OrderStatusWidget::retryPending() const
{
    return m_retryTimer && m_retryTimer->isActive();
}

// Ends the font step at once when there is nothing to load, otherwise when the font has loaded or
// the wait is over, whichever is first. A font that arrives after the wait still passes the
// generation check, and the signals then let the view take it up.
void OrderStatusWidget::initFont()
{
    const int generation = ++m_fontGeneration;
    const QString family = m_config.styling.font.fontFamily.value_or(QString());
    FontManager &fonts = m_services.fonts ? *m_services.fonts : FontManager::instance();
    if (family.isEmpty() || fonts.isLoaded(family)) {
        fontStepEnded(generation);
        return;
    }
    const QString customPath = m_config.styling.font.customFontPath.value_or(QString());
    // A custom path takes precedence over a built-in font of that family.
    const std::optional<QString> url =
        !customPath.isEmpty() ? std::optional<QString>(getFontUrl(customPath)) : builtInFontUrl(family);
    if (!url || url->isEmpty()) {
        fontStepEnded(generation);
        return;
    }
    if (!m_fontTimer) {
        m_fontTimer = clock()->createTimer(this);
        m_fontTimer->setSingleShot(true);
    }
    // The timer is reused, so the earlier connection has to go; otherwise each configuration would
    // add another handler with an outdated generation.
    m_fontTimer->disconnect(this);
    connect(m_fontTimer, &ClockTimer::timeout, this, [this, generation] { fontStepEnded(generation); });
    m_fontTimer->start(kFontWaitMs);
    // The lambda captures nothing on purpose: it is a temporary that is gone while the coroutine
    // still waits, whereas parameters are copied into the coroutine's frame. The QPointer covers a
    // board deleted meanwhile; the font manager has to outlive the load.
    UncaughtErrors::runDetached([](QPointer<OrderStatusWidget> self, FontManager *manager, QString name,
                                   QString address, int step) -> QCoro::Task<> {
        co_await manager->loadFont(std::move(name), std::move(address));
        if (self)
            self->fontStepEnded(step);
    }(QPointer<OrderStatusWidget>(this), &fonts, family, *url, generation));
}

void OrderStatusWidget::fontStepEnded(int generation)
{
    // A timeout or load from before the latest initFont must not declare the new font ready.
    if (generation != m_fontGeneration)
        return;
    if (m_fontTimer)
        m_fontTimer->stop();
    m_fontReady = true;
    Q_EMIT stateChanged();
    Q_EMIT styleChanged();
}

void OrderStatusWidget::startRefreshTimer()
{
    if (!m_refreshTimer) {
        m_refreshTimer = clock()->createTimer(this);
        connect(m_refreshTimer, &ClockTimer::timeout, this, [this] { fetchOrders(); });
    }
    m_refreshTimer->stop();
    // The period counts milliseconds, as the reader's default and bounds do; never below a second.
    m_refreshTimer->start(std::max(kMinPeriodMs, m_config.refreshRate));
}

// Starts a load unless one is running; restart replaces the running one. Without an address no
// request is made, and the error is set only if there are no orders to keep showing.
void OrderStatusWidget::fetchOrders(bool restart)
{
    if (m_config.api.url.isEmpty()) {
        m_isLoading = false;
        if (!m_hasData)
            m_error = QStringLiteral("No API URL configured");
        Q_EMIT stateChanged();
        return;
    }
    // One request at a time: the load under way already asks for the newest orders.
    if (m_loadRunning && !restart)
        return;
    m_isLoading = true;
    if (!m_hasData)
        m_error.reset();
    Q_EMIT stateChanged();
    // The old load's token is cancelled before its client is destroyed, so when the abort resumes
    // that load it returns at its token check. The new load gets a fresh token of its own.
    m_cancelToken.cancel(QStringLiteral("a newer load started"));
    m_cancelToken = CancelToken();
    if (m_loadRunning)
        newClient(); // aborts the old configuration's request
    UncaughtErrors::runDetached(load(m_cancelToken));
}

// A QCoro task runs at once up to its first co_await, so m_loadRunning is already set when
// fetchOrders returns. The request lives in the coroutine frame and stays valid across the wait.
QCoro::Task<> OrderStatusWidget::load(CancelToken token)
{
    const QPointer<OrderStatusWidget> self(this);
    m_loadRunning = true;
    const OrderStatusRequest request = buildOrderStatusRequest(m_config.api);
    for (const QString &name : request.skippedHeaders)
        orderLog(QStringLiteral("⚠️ ") + kTag +
                     QStringLiteral("header \"%1\" not sent: not a valid name or value").arg(name),
                 1);
    orderLog(QStringLiteral("🌐 ") + kTag + QStringLiteral("→ ") + request.describe(), 3);

    HttpOptions options;
    options.connectTimeoutMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    // The lines above and below are this board's own: the shared logger knows no custom key names.
    options.logRequest = false;
    for (const auto &header : request.headers)
        options.headers.append(header);
    HttpClient *client = m_client.get();
    const HttpResponse response =
        co_await client->request(request.method, request.url, request.body.value_or(QByteArray()), options);
    // Has to come before any use of a member: the board may be gone. A replaced load also leaves
    // m_loadRunning alone, because the flag now belongs to the newer load.
    if (token.isCancelled() || !self)
        co_return;
    m_loadRunning = false;

    if (!response.ok) {
        orderLog(QStringLiteral("⚠️ ") + kTag + QStringLiteral("← ") + request.loggedUrl() +
                     QStringLiteral(" failed (%1: %2) status %3, %4 ms")
                         .arg(httpErrorKindName(response.error), request.scrub(response.errorMessage))
                         .arg(response.status)
                         .arg(response.elapsedMs),
                 2);
        // The state is settled before loadEnded, so a receiver of that signal sees the outcome.
        handleError();
        Q_EMIT loadEnded(false);
        co_return;
    }
    orderLog(QStringLiteral("🌐 ") + kTag +
                 QStringLiteral("← %1 %2 (%3 ms) body: %4 bytes")
                     .arg(response.status)
                     .arg(request.loggedUrl())
                     .arg(response.elapsedMs)
                     .arg(response.body.size()),
             3);
    std::optional<Json> reply;
    // A blank body counts as an empty object and thus as a successful load, not as broken JSON.
    if (QString::fromUtf8(response.body).trimmed().isEmpty())
        reply = Json::object();
    else
        reply = parseJson(response.body);
    if (!reply) {
        orderLog(QStringLiteral("⚠️ ") + kTag + QStringLiteral("the reply is not JSON"), 2);
        handleError();
        Q_EMIT loadEnded(false);
        co_return;
    }
    applyOrders(*reply);
    Q_EMIT loadEnded(true);
}

// Takes over a good reply. A stage that is switched off gets an empty list and its path is not
// looked up.
void OrderStatusWidget::applyOrders(const Json &reply)
{
    const OrderStatusStages &stages = m_config.stages;
    const QStringList preparing = stages.preparing
                                      ? orderNumbers(resolveJsonListPath(reply, m_config.orders.preparingPath),
                                                     std::numeric_limits<qsizetype>::max())
                                      : QStringList();
    const QStringList ready =
        stages.ready ? orderNumbers(resolveJsonListPath(reply, m_config.orders.readyPath), kMaxReady) : QStringList();

    // Orders without a number are left out, as they cannot be told apart from one reply to the
    // next.
    QSet<QString> readyIds;
    for (const QString &id : ready) {
        if (!id.isEmpty())
            readyIds.insert(id);
    }
    // Rings when a number is ready that the previous reply did not have: after {11, 12}, a reply
    // of {12, 13} rings for 13, and {12} alone is silent. The first reply never rings, since
    // everything in it would be new.
    const bool ringDue =
        m_hasLoadedOnce && m_config.announcementRingEnabled() && !(readyIds - m_seenReadyIds).isEmpty();
    // Replaced, not merged, so an order that disappears and comes back rings again.
    m_seenReadyIds = readyIds;
    m_hasLoadedOnce = true;
    if (ringDue)
        playReadyRing();

    m_preparingOrders = preparing;
    m_readyOrders = ready;
    m_isLoading = false;
    m_hasData = true;
    m_error.reset();
    // A later failure gets the full number of retries again.
    m_retryCount = 0;
    relayout();
    rendercounters::add(rendercounters::Counter::liveDataShown);
    Q_EMIT stateChanged();
}

void OrderStatusWidget::handleError()
{
    // Done before the signal, so that retryPending already answers correctly for whoever handles
    // it.
    scheduleRetry();
    m_isLoading = false;
    if (!m_hasData)
        m_error = QStringLiteral("Unable to load order data");
    Q_EMIT stateChanged();
}

// The waits grow by one step each time: one kRetryStepMs, then two, then three. Once kMaxRetries
// is reached only the refresh timer goes on asking, until a good reply resets the count.
void OrderStatusWidget::scheduleRetry()
{
    if (m_retryCount >= kMaxRetries)
        return;
    ++m_retryCount;
    if (!m_retryTimer) {
        m_retryTimer = clock()->createTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &ClockTimer::timeout, this, [this] { fetchOrders(); });
    }
    m_retryTimer->stop();
    m_retryTimer->start(m_retryCount * kRetryStepMs);
}

// The player is created with the first ring and reused for later ones; the fallback sound lies
// beside the executable.
void OrderStatusWidget::playReadyRing()
{
    ++m_rings;
    if (!m_audioPlayer) {
        m_audioPlayer = m_services.engineFactory ? m_services.engineFactory(this)
                                                 : new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, this);
        // A ring that cannot play is no fault of the board's.
        connect(m_audioPlayer, &MediaPlayerEngine::errorText, this, [](const QString &text) {
            orderLog(QStringLiteral("🔕 ") + kTag + QStringLiteral("ring: ") + text, 3);
        });
    }
    const QString file =
        m_services.ringFile.isEmpty()
            ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/rings/dingdong.mp3"))
            : m_services.ringFile;
    m_audioPlayer->open(file);
}
