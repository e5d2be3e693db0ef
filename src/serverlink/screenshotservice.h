#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class ClockTimer;
class HttpClient;
class IdentityManager;
class QQuickItem;
class QQuickWindow;

// What decides whether the shared web view is asked for the picture instead of the content view.
// Every part is optional; an unset part reads as "no web view" / "no template live".
struct WebViewCaptureSource {
    std::function<QString()> objectType;
    std::function<bool()> isTemplateActive;
    // A web view controller exists and its page has finished loading.
    std::function<bool()> webViewReady;
    // format "PNG" or "JPEG", quality 0..100; empty or none when the web view gives nothing.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString format, int quality)> capture;
};

// Whether the web view is tried: "web_page" always, "playlist" and "schedule" only while no
// template canvas is live, and only when the web view is there and not loading.
bool shouldTryWebView(const QString &objectType, bool templateActive, bool webViewReady);

// Content type of an upload by the file name's extension (lower-cased).
QString uploadContentType(const QString &fileName);

// The operator's eyes on the screen: the periodic and requested screenshot upload, the log
// archive upload, and the frame capture that the live view streams.
class ScreenshotService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kScreenshotIntervalMs = 60000;

    struct Options {
        Clock *clock = nullptr;              // Clock::instance() when none
        IdentityManager *identity = nullptr; // IdentityManager::instance() when none
        // The server link's shared client, used for the log upload; the service makes its own when none.
        QPointer<HttpClient> sharedClient;
        // The screenshot upload: each one on a client of its own, so a stalled upload never holds up the next.
        int screenshotConnectTimeoutMs = 10000;
        int screenshotReceiveTimeoutMs = 5000;
        // The log upload has no limit of its own; the usual upload limits apply.
        int logConnectTimeoutMs = 10000;
        int logReceiveTimeoutMs = 60000;
    };

    explicit ScreenshotService(Options options, QObject *parent = nullptr);
    ~ScreenshotService() override;

    // What is captured: the content view when set, else the whole window.
    void setContentItem(QQuickItem *item);
    void setWindow(QQuickWindow *window);
    void setWebViewSource(WebViewCaptureSource source) { m_webView = std::move(source); }

    // Every 60 s, the first at once; a tick is skipped while the previous one runs.
    void startTimer();
    void stopTimer();
    bool isTimerActive() const;

    // Never fails to the caller; a capture while another runs is logged and dropped.
    QCoro::Task<> captureAndUploadScreenshot();
    // The reply's body.filePath, or none on any failure.
    QCoro::Task<std::optional<QString>> uploadImage(QByteArray bytes, QString fileName);
    // Posts the zipped day files; never fails to the caller.
    QCoro::Task<> exportLogsToApi();

    // One live-view frame: JPEG at most widthLimit wide, or none. Never fails to the caller.
    QCoro::Task<std::optional<QByteArray>> captureCurrentFrame(int widthLimit, int quality);

    // The content view (or window) as PNG at the given pixel ratio; none when nothing is shown. The
    // window is read on the UI thread, the picture cut, scaled and encoded off it: a full-screen PNG
    // takes longer than several frames and would stall what is moving on screen.
    QCoro::Task<std::optional<QByteArray>> captureContentPng(qreal pixelRatio) const;

    bool isCapturingScreenshot() const { return m_isCapturingScreenshot; }
    bool isUploadingLogs() const { return m_isUploadingLogs; }

private:
    QCoro::Task<> onTimerTick();
    QUrl baseUrl() const;
    bool webViewRuleHolds() const;
    qreal displayPixelRatio() const;

    Options m_options;
    Clock *m_clock = nullptr;
    QPointer<HttpClient> m_sharedClient;
    HttpClient *m_ownClient = nullptr;
    QPointer<QQuickItem> m_contentItem;
    QPointer<QQuickWindow> m_window;
    WebViewCaptureSource m_webView;
    QPointer<ClockTimer> m_timer;
    bool m_isTickRunning = false;
    bool m_isCapturingScreenshot = false;
    bool m_isUploadingLogs = false;
};
