#include "widgets/html5widget.h"

#include <QDebug>
#include <QFile>
#include <QtMath>

#include "base/rendercounters.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "core/appconfig.h"

namespace {

void console(const QString &line)
{
    qInfo().noquote() << line;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString boxRules(bool allowInteraction, bool showScrollbars)
{
    QString rules;
    if (!allowInteraction)
        rules += QStringLiteral("    * { pointer-events: none !important; }\n");
    if (!showScrollbars)
        rules += QStringLiteral(
            "    /* Chrome, Safari and Edge */\n"
            "    ::-webkit-scrollbar { width: 0 !important; height: 0 !important; display: none !important; }\n"
            "    /* Firefox, Internet Explorer and the old Edge */\n"
            "    html, body { scrollbar-width: none !important; -ms-overflow-style: none !important; }\n");
    return rules;
}

double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : qPow((channel + 0.055) / 1.055, 2.4);
}

// The web view's load states (WebEngineView.LoadStatus).
constexpr int kLoadStarted = 0;
constexpr int kLoadStopped = 1;
constexpr int kLoadSucceeded = 2;
constexpr int kLoadFailed = 3;

// The player's own scripts run in the world of the page's bridge, out of the page's reach.
constexpr int kPlayerWorld = 1;

} // namespace

QString prepareHtml(const QString &htmlCode, double scale, bool allowInteraction, bool showScrollbars)
{
    const QString zoom = realTextForm(scale / 100.0);
    const QString rules = boxRules(allowInteraction, showScrollbars);
    if (!htmlCode.toLower().contains(QLatin1String("<html"))) {
        return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n"
                              "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
                              "user-scalable=no\">\n"
                              "  <style>\n    html { zoom: ") +
               zoom + QStringLiteral("; }\n    html, body { margin: 0; padding: 0; }\n") + rules +
               QStringLiteral("  </style>\n</head>\n<body>\n") + htmlCode + QStringLiteral("\n</body>\n</html>");
    }
    const qsizetype head = htmlCode.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
    if (head < 0)
        return htmlCode;
    const QString style = QStringLiteral("\n<style>\n    html { zoom: ") + zoom +
                          QStringLiteral("; }\n    html, body { margin: 0; padding: 0;   }\n") + rules +
                          QStringLiteral("</style>");
    QString page = htmlCode;
    page.insert(head + 6, style);
    return page;
}

Html5WeatherService Html5WeatherService::fromConfig()
{
    return {AppConfig::get(QString::fromLatin1(kHtml5WeatherDomainKey)).trimmed(),
            AppConfig::get(QString::fromLatin1(kHtml5WeatherHostKey)).trimmed()};
}

QUrl html5BaseUrl(const QString &page, const Html5WeatherService &weather)
{
    if (!weather.domain.isEmpty() && !weather.host.isEmpty() && page.contains(weather.domain)) {
        QUrl root;
        root.setScheme(QStringLiteral("https"));
        root.setHost(weather.host);
        root.setPath(QStringLiteral("/"));
        if (root.isValid())
            return root;
    }
    return QUrl(QStringLiteral("https://localhost"));
}

bool DoubleTapCounter::click(qint64 nowMs)
{
    if (m_count > 0 && nowMs - m_last > kWindowMs)
        m_count = 0;
    m_last = nowMs;
    if (++m_count < 2)
        return false;
    m_count = 0;
    return true;
}

Html5WidgetRenderer::Html5WidgetRenderer(Html5WidgetSettings settings, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_bridge(new Html5Bridge(this)), m_clock(clock)
{
    m_finalHtml =
        prepareHtml(m_settings.htmlCode, m_settings.scale, m_settings.allowInteraction, m_settings.showScrollbars);
    connect(m_bridge, &Html5Bridge::clicked, this, &Html5WidgetRenderer::click);
    connect(m_bridge, &Html5Bridge::connected, this, [this] { m_bridged = true; });
}

void Html5WidgetRenderer::click()
{
    const Clock *clock = m_clock ? m_clock : Clock::instance();
    emit pageClicked();
    if (!m_taps.click(clock->monotonicMs()))
        return;
    console(QStringLiteral("🟢 JS DOUBLE TAP DETECTED!"));
    doubleTap();
}

void Html5WidgetRenderer::shieldClicked()
{
    if (!m_settings.allowInteraction)
        click();
}

QUrl Html5WidgetRenderer::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/Html5Widget.qml"));
}

void Html5WidgetRenderer::setSettings(Html5WidgetSettings settings)
{
    const Html5WidgetSettings &old = m_settings;
    const bool pageChanged =
        settings.htmlCode != old.htmlCode || settings.showScrollbars != old.showScrollbars || settings.fit != old.fit ||
        settings.scale != old.scale || settings.background != old.background ||
        settings.allowInteraction != old.allowInteraction || settings.autoPlayMedia != old.autoPlayMedia;
    // Scripts and windows are settings of the loaded page: only a new load takes them up.
    const bool behaviourChanged =
        settings.runInteractiveCode != old.runInteractiveCode || settings.openNewWindows != old.openNewWindows;
    m_settings = std::move(settings);
    if (pageChanged || behaviourChanged) {
        m_finalHtml =
            prepareHtml(m_settings.htmlCode, m_settings.scale, m_settings.allowInteraction, m_settings.showScrollbars);
        m_loading = m_settings.showLoadingScreen;
    }
    emit settingsChanged();
    emit overlayVisibleChanged();
    if (pageChanged || behaviourChanged)
        loadPage();
}

QUrl Html5WidgetRenderer::baseUrl() const
{
    return html5BaseUrl(m_finalHtml, Html5WeatherService::fromConfig());
}

bool Html5WidgetRenderer::transparentPage() const
{
    const QColor &c = m_settings.background;
    return c.red() == 0 && c.green() == 0 && c.blue() == 0 && c.alpha() == 0;
}

QColor Html5WidgetRenderer::overlayInk() const
{
    const QColor &c = m_settings.background;
    const double luminance = 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

void Html5WidgetRenderer::attachWebView(QQuickItem *webView)
{
    if (!webView || m_webView == webView)
        return;
    m_webView = webView;
    loadPage();
}

void Html5WidgetRenderer::loadPage()
{
    if (!m_webView)
        return;
    ++m_pageLoads;
    rendercounters::add(rendercounters::Counter::webPageLoads);
    QMetaObject::invokeMethod(m_webView, "loadHtml", Q_ARG(QString, m_finalHtml), Q_ARG(QUrl, baseUrl()));
}

void Html5WidgetRenderer::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit overlayVisibleChanged();
}

void Html5WidgetRenderer::loadChanged(int status, const QUrl &url, int errorCode, const QString &errorString)
{
    switch (status) {
    case kLoadStarted:
        m_probeTicket = 0;
        m_documentUrl = url;
        m_bridged = false;
        if (m_settings.showLoadingScreen)
            setLoading(true);
        break;
    case kLoadSucceeded:
        emit runScript(doubleTapScript(), kPlayerWorld, 0);
        console(QStringLiteral("Html5WidgetRenderer: page loaded"));
        m_probeTicket = ++m_nextTicket;
        emit runScript(QStringLiteral("\"JS_WORKS\""), kPlayerWorld, m_probeTicket);
        break;
    case kLoadFailed:
        console(QStringLiteral("Html5WidgetRenderer error [") + QString::number(errorCode) + QStringLiteral("]: ") +
                errorString);
        setLoading(false);
        break;
    case kLoadStopped:
        setLoading(false);
        break;
    default:
        break;
    }
}

void Html5WidgetRenderer::scriptFinished(int ticket)
{
    if (ticket == 0 || ticket != m_probeTicket)
        return;
    m_probeTicket = 0;
    afterProbe();
}

void Html5WidgetRenderer::afterProbe()
{
    console(QStringLiteral("Page loaded. allowInteraction=") + flag(m_settings.allowInteraction) +
            QStringLiteral(", autoplayMedia=") + flag(m_settings.autoPlayMedia) +
            QStringLiteral(", runInteractiveCode=") + flag(m_settings.runInteractiveCode) +
            QStringLiteral(", showScrollbars=") + flag(m_settings.showScrollbars));
    if (!m_settings.autoPlayMedia) {
        console(QStringLiteral("Pausing media elements due to autoplayMedia=false"));
        emit runScript(QStringLiteral("document.querySelectorAll('video, audio').forEach(function (m) {"
                                      " try { m.pause(); m.removeAttribute('autoplay'); m.autoplay = false; }"
                                      " catch (e) {} });"),
                       kPlayerWorld, 0);
    }
    setLoading(false);
}

void Html5WidgetRenderer::consoleMessage(const QString &message, const QString &sourceId)
{
    console(QStringLiteral("🌐 Console: ") + message);
    // A frame inside the page (an advert, an embedded site) does not open the technician's sidebar.
    if (message == QLatin1String("DOUBLE_TAP") && fromMainFrame(sourceId))
        doubleTap();
}

bool Html5WidgetRenderer::fromMainFrame(const QString &sourceId) const
{
    // The player's own scripts have no source; the page's own carry its address (the base address for
    // the prepared page).
    if (sourceId.isEmpty())
        return true;
    const auto same = [](QUrl a, QUrl b) {
        for (QUrl *u : {&a, &b}) {
            if (u->path().isEmpty())
                u->setPath(QStringLiteral("/"));
        }
        return a == b;
    };
    const QUrl source(sourceId);
    return same(source, m_documentUrl) || same(source, baseUrl());
}

void Html5WidgetRenderer::doubleTap()
{
    emit doubleTapped();
    if (m_settings.onDoubleTap)
        m_settings.onDoubleTap();
}

bool Html5WidgetRenderer::acceptNavigation(const QUrl &url, bool mainFrame)
{
    const QString scheme = url.scheme().toLower();
    bool allowed = false;
    if (scheme == QLatin1String("file"))
        allowed = false; // the player's own files stay out of every frame
    else if (!mainFrame)
        allowed = true;
    else if (url.toString() == QLatin1String("about:blank") || scheme == QLatin1String("data"))
        allowed = true;
    else
        allowed = m_settings.openNewWindows && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    if (!allowed)
        console(QStringLiteral("Html5WidgetRenderer: external navigation blocked: ") + url.toString());
    return allowed;
}

void Html5WidgetRenderer::newWindowRequested(const QUrl &url)
{
    if (!m_settings.openNewWindows) {
        console(QStringLiteral("Html5WidgetRenderer: new window blocked"));
        return;
    }
    // A sign has no second window: the page opens in the box it came from, by the same rules.
    emit openUrl(url);
}

QString Html5WidgetRenderer::doubleTapScript()
{
    QString channel;
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (client.open(QIODevice::ReadOnly))
        channel = QString::fromUtf8(client.readAll());
    return channel + QStringLiteral(R"(
;(function () {
  if (window.__playerDoubleTap) return;
  window.__playerDoubleTap = true;
  var bridge = null;
  if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined' && qt.webChannelTransport)
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.bridge || null;
      if (bridge && bridge.onConnected) bridge.onConnected();
    });
  var count = 0, last = 0;
  document.addEventListener('click', function (event) {
    if (bridge && bridge.onClick) { bridge.onClick(); return; }
    var now = event.timeStamp;
    if (count > 0 && now - last > 350) count = 0;
    count += 1;
    last = now;
    if (count < 2) return;
    count = 0;
    console.log('DOUBLE_TAP');
  }, true);
})();
)");
}
