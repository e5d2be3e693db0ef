#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What an HTML box shows and how its page may behave; every builder fills all of it.
struct Html5WidgetSettings {
    QString htmlCode;
    bool showScrollbars = false;
    QString fit = QStringLiteral("contain");
    // Percent: the web view's share of the box and the page's zoom.
    double scale = 100;
    QColor background = QColor(0, 0, 0);
    bool showLoadingScreen = true;
    QString loadingMessage = QStringLiteral("Loading...");
    bool allowInteraction = true;
    bool openNewWindows = true;
    bool autoPlayMedia = true;
    bool runInteractiveCode = true;
    // Empty: a double tap does nothing.
    std::function<void()> onDoubleTap;
};

// The page an HTML box loads: a snippet wrapped in a whole document, or the operator's document with the
// box's style after its head tag.
QString prepareHtml(const QString &htmlCode, double scale, bool allowInteraction, bool showScrollbars);

// Where the outside weather-widget service's pages live; configuration keys "html5WeatherWidgetDomain"
// and "html5WeatherWidgetHost", without which every page gets the local base.
struct Html5WeatherService {
    QString domain;
    QString host;
    static Html5WeatherService fromConfig();
};
inline constexpr const char *kHtml5WeatherDomainKey = "html5WeatherWidgetDomain";
inline constexpr const char *kHtml5WeatherHostKey = "html5WeatherWidgetHost";

// The base address a prepared page loads under.
QUrl html5BaseUrl(const QString &page, const Html5WeatherService &weather);

class Clock;

// The one native object an HTML box's page reaches: the clicks on its own document.
class Html5Bridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void onClick() { emit clicked(); }
    Q_INVOKABLE void onConnected() { emit connected(); }

signals:
    void clicked();
    void connected();
};

// Two clicks within 350 ms make a double tap; the count restarts after one, and after 350 ms without a click.
class DoubleTapCounter {
public:
    static constexpr qint64 kWindowMs = 350;
    // True when this click completes a double tap.
    bool click(qint64 nowMs);

private:
    int m_count = 0;
    qint64 m_last = 0;
};

// An HTML box: prepares the page, drives its web view and decides every navigation, window, script and
// double tap; Html5Widget.qml only shows it.
class Html5WidgetRenderer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QColor background READ background NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool transparentPage READ transparentPage NOTIFY settingsChanged FINAL)
    Q_PROPERTY(double scaleFactor READ scaleFactor NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool allowInteraction READ allowInteraction NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool showScrollbars READ showScrollbars NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool scriptsEnabled READ scriptsEnabled NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool scriptsOpenWindows READ scriptsOpenWindows NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool mediaNeedsGesture READ mediaNeedsGesture NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QColor overlayInk READ overlayInk NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY overlayVisibleChanged FINAL)
    Q_PROPERTY(QObject *bridge READ bridge CONSTANT FINAL)

public:
    // clock: nullptr for Clock::instance() at each click.
    explicit Html5WidgetRenderer(Html5WidgetSettings settings, Clock *clock = nullptr, QObject *parent = nullptr);
    static QUrl component();

    // A rebuild with new inputs: a changed page, look or behaviour loads the page anew.
    void setSettings(Html5WidgetSettings settings);
    const Html5WidgetSettings &settings() const { return m_settings; }
    QString finalHtml() const { return m_finalHtml; }
    QUrl baseUrl() const;
    bool loading() const { return m_loading; }
    // Counts every load of the page the box asked for.
    int pageLoads() const { return m_pageLoads; }
    // The loaded page's clicks reach the bridge (until then the page counts its double tap itself).
    bool bridged() const { return m_bridged; }

    QColor background() const { return m_settings.background; }
    bool transparentPage() const;
    double scaleFactor() const { return m_settings.scale / 100.0; }
    bool allowInteraction() const { return m_settings.allowInteraction; }
    bool showScrollbars() const { return m_settings.showScrollbars; }
    bool scriptsEnabled() const { return m_settings.runInteractiveCode; }
    bool scriptsOpenWindows() const { return m_settings.openNewWindows; }
    bool mediaNeedsGesture() const { return !m_settings.autoPlayMedia; }
    QString loadingMessage() const { return m_settings.loadingMessage; }
    QColor overlayInk() const;
    bool overlayVisible() const { return m_settings.showLoadingScreen && m_loading; }
    QObject *bridge() const { return m_bridge; }

    // The web view's events, as Html5Widget.qml hands them on.
    Q_INVOKABLE void attachWebView(QQuickItem *webView);
    Q_INVOKABLE void loadChanged(int status, const QUrl &url, int errorCode, const QString &errorString);
    Q_INVOKABLE void consoleMessage(const QString &message, const QString &sourceId);
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame);
    // A window the page opens: refused, or opened in this same view when the page may open windows.
    Q_INVOKABLE void newWindowRequested(const QUrl &url);
    Q_INVOKABLE void scriptFinished(int ticket);
    // A click on the box while the page takes no input: the page never sees it, the double tap does.
    Q_INVOKABLE void shieldClicked();

    // Reports every click on the page's own document to the bridge; without one, the page counts the
    // double tap itself and writes "DOUBLE_TAP" to its console.
    static QString doubleTapScript();

signals:
    void settingsChanged();
    void overlayVisibleChanged();
    // Html5Widget.qml runs the script in the world and answers scriptFinished(ticket) (ticket 0: no
    // answer wanted).
    void runScript(const QString &script, int world, int ticket);
    void openUrl(const QUrl &url);
    // A click that counts towards a double tap, and the double tap.
    void pageClicked();
    void doubleTapped();

private:
    void loadPage();
    void setLoading(bool loading);
    void click();
    void doubleTap();
    void afterProbe();
    bool fromMainFrame(const QString &sourceId) const;

    Html5WidgetSettings m_settings;
    QString m_finalHtml;
    bool m_loading = true;
    int m_pageLoads = 0;
    int m_probeTicket = 0;
    int m_nextTicket = 0;
    QPointer<QQuickItem> m_webView;
    Html5Bridge *m_bridge = nullptr;
    Clock *m_clock = nullptr;
    DoubleTapCounter m_taps;
    QUrl m_documentUrl;
    bool m_bridged = false;
};
