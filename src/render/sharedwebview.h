#pragma once

#include <QByteArray>
#include <QList>
#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "base/clock.h"

class QQuickItem;
class SharedWebViewController;
struct ContentViewType;

// The optional geometry and identity a caller may give a web page view.
struct SharedWebViewOptions {
    std::optional<QString> key;
    std::optional<double> top, left, width, height;
    std::optional<double> rotationRadians;
    std::optional<bool> flipHorizontal, flipVertical;
    // Carried unchanged for the element animation.
    std::optional<nlohmann::ordered_json> animationConfig;
};

// Everything a web page view is made from, exactly as its builder received it.
struct SharedWebViewParams {
    nlohmann::ordered_json assignedObject;
    QString scheme, address, port; // the management server, for the QR picture
    SharedWebViewOptions named;
};

// What the web page views share across the program: the controller of the web view created last
// (the screenshot and live-view capture take the page's own picture through it) and the live views.
// Loads, refresh timers and retries belong to each view, so one view's page never holds up another's.
class SharedWebViewState : public QObject {
    Q_OBJECT
public:
    // clock: Clock::instance() at each use when none.
    explicit SharedWebViewState(Clock *clock = nullptr, QObject *parent = nullptr);
    ~SharedWebViewState() override;

    static SharedWebViewState *instance();

    SharedWebViewController *sharedWebViewController() const { return m_controller.data(); }
    // The server link clears it when the assignment changes; the next web view created sets it again.
    void setSharedWebViewController(SharedWebViewController *controller) { m_controller = controller; }
    // Some live view's page is loading.
    bool isSharedWebViewLoading() const;
    int activeWebViewCount() const { return m_count; }
    // Some live view reloads on a timer.
    bool hasRefreshTimer() const;
    // The shared controller exists and its own page is not loading: its picture can be taken.
    bool canCapture() const;

    Clock *clock() const;

private:
    friend class SharedWebViewController;
    void incrementWebViewCount(SharedWebViewController *view);
    void decrementAndCleanup(SharedWebViewController *view);

    Clock *m_clock = nullptr;
    QPointer<SharedWebViewController> m_controller;
    QList<SharedWebViewController *> m_views;
    int m_count = 0;
};

// The process-wide state's controller and flag (some view loading).
SharedWebViewController *sharedWebViewController();
bool isSharedWebViewLoading();

// One web page view: it decides what its web view opens, reloads, scrolls and refuses, and where
// the page box and the QR picture go. Its QML (SharedWebView.qml) hands it the web view and its
// load events and binds the rest.
class SharedWebViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by buildSharedWebViewWidget")

    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    // The page loaded and the window has drawn it: what a view that hides the page until then waits for.
    Q_PROPERTY(bool pageShown READ pageShown NOTIFY pageShownChanged FINAL)
    Q_PROPERTY(QString webViewKey READ webViewKey CONSTANT FINAL)
    // Set by the view: its own size (the screen for a full-screen page).
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY viewSizeChanged FINAL)

    Q_PROPERTY(bool allowInteraction READ allowInteraction NOTIFY configChanged FINAL)
    Q_PROPERTY(bool canvasForm READ canvasForm NOTIFY configChanged FINAL)
    // The page box in the view and its mirroring and turn about its centre.
    Q_PROPERTY(QRectF box READ box NOTIFY geometryChanged FINAL)
    Q_PROPERTY(QMatrix4x4 boxTransform READ boxTransform NOTIFY geometryChanged FINAL)

    Q_PROPERTY(bool showQr READ showQr NOTIFY geometryChanged FINAL)
    Q_PROPERTY(QUrl qrSource READ qrSource NOTIFY geometryChanged FINAL)
    Q_PROPERTY(bool qrRefused READ qrRefused NOTIFY geometryChanged FINAL)
    Q_PROPERTY(QRectF qrFrame READ qrFrame NOTIFY geometryChanged FINAL)
    Q_PROPERTY(QRectF qrPicture READ qrPicture NOTIFY geometryChanged FINAL)
    Q_PROPERTY(qreal qrIconSize READ qrIconSize NOTIFY geometryChanged FINAL)
    Q_PROPERTY(bool qrCard READ qrCard NOTIFY geometryChanged FINAL)
    Q_PROPERTY(qreal qrRadius READ qrRadius NOTIFY geometryChanged FINAL)

public:
    static constexpr qint64 kAutoScrollDelayMs = 2000;
    // A load still running after this (or after the refresh period when that is shorter) is stopped
    // and counts as failed.
    static constexpr qint64 kMaxLoadMs = 60000;
    // Loading again after an ended renderer, or a failure of a view without a refresh timer (one with
    // a timer tries again at its ticks), waits 1 s, doubling up to a minute; a page that stayed up
    // this long since its last load starts again from 1 s.
    static constexpr qint64 kFirstRetryMs = 1000;
    static constexpr qint64 kMaxRetryMs = 60000;
    static constexpr qint64 kStablePageMs = 60000;
    // Frames the window draws, once the page has painted, before it counts as shown: the engine
    // hands its picture of the page over a frame or so after the page drew it.
    static constexpr int kFramesAfterLoad = 2;
    // The engine reports a load before the page has painted (under load, sometimes frames before),
    // so the page is asked whether it has drawn a frame yet, this often; a page that never says so
    // counts as painted after the limit.
    static constexpr int kPaintProbeEveryMs = 20;
    static constexpr int kPaintProbeLimitMs = 3000;
    // The script world the probe runs in, apart from the page's own scripts.
    static constexpr int kProbeWorld = 1;

    // state: SharedWebViewState::instance() when none.
    explicit SharedWebViewController(SharedWebViewParams params, SharedWebViewState *state = nullptr,
                                     QObject *parent = nullptr);
    ~SharedWebViewController() override;

    static QUrl component();

    // The same view built again with new values: a changed page address loads after this frame.
    void update(SharedWebViewParams params);
    const SharedWebViewParams &params() const { return m_params; }
    // The key of a page placed on a canvas ("template_web_…" or "web_…"); empty for a full-screen page.
    QString canvasKey() const;
    // The page address of the last build.
    QString currentUrl() const { return m_currentUrl; }
    // What the web view was last told to open (empty before it exists).
    QUrl loadedUrl() const;

    // This view's page is loading.
    bool isPageLoading() const { return m_pageLoading; }
    bool hasRefreshTimer() const { return m_refreshTimer != nullptr; }
    // How long one load of this view may run.
    qint64 loadDeadlineMs() const;

    // The page as PNG or JPEG bytes at the given quality, taken with the next frame; none
    // without a shown web view.
    QCoro::Task<std::optional<QByteArray>> grabPicture(QString format, int quality);

    bool ready() const { return m_ready; }
    bool pageShown() const { return m_pageShown; }
    QString webViewKey() const { return m_webViewKey; }
    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(QSizeF size);
    bool allowInteraction() const;
    bool canvasForm() const;
    QRectF box() const;
    QMatrix4x4 boxTransform() const;
    bool showQr() const;
    QUrl qrSource() const { return m_qrUrl.value_or(QUrl()); }
    bool qrRefused() const { return !m_qrUrl.has_value(); }
    QRectF qrFrame() const;
    QRectF qrPicture() const;
    qreal qrIconSize() const;
    bool qrCard() const { return canvasForm(); }
    qreal qrRadius() const;

    // From the QML view.
    Q_INVOKABLE void attachWebView(QQuickItem *webView);
    // The item that wraps the page in its element animation (an AnimatedElement).
    Q_INVOKABLE void attachAnimation(QQuickItem *animated);
    // status: 0 started, 1 stopped, 2 succeeded, 3 failed.
    Q_INVOKABLE void pageLoadChanged(int status, const QUrl &url, const QString &error);
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame);
    Q_INVOKABLE void newWindowRefused(const QUrl &url);
    Q_INVOKABLE void scriptFinished(const QVariant &result);
    // The page's answer to probePaint: true once it has drawn a frame since its load.
    Q_INVOKABLE void paintProbeFinished(const QVariant &result);
    // The web engine's renderer of this page ended (status as the engine names it: 0 normal,
    // 1 abnormal, 2 crashed, 3 killed).
    Q_INVOKABLE void renderProcessEnded(int status, int exitCode);

Q_SIGNALS:
    void readyChanged();
    void pageShownChanged();
    void viewSizeChanged();
    void configChanged();
    void geometryChanged();
    // The view runs the script in its page and reports the result through scriptFinished().
    void runScript(const QString &script);
    // The view runs the script in the given script world and reports through paintProbeFinished().
    void probePaint(const QString &script, int world);

private:
    void applyParams();
    void applyAnimation();
    // Works out the page address, loads it and sets up this view's refresh timer.
    void initializePage(const nlohmann::ordered_json &object, bool fresh);
    // Opens the address in this view's web view; false when it is no web address or there is no web view.
    bool loadAddress(const QString &address);
    void beginLoad();
    void endLoad();
    void onLoadDeadline();
    void onRefreshTick();
    void cancelRefreshTimer();
    // Loads the page again after the next back-off step.
    void scheduleRetry(const QString &why);
    void scheduleAutoScroll(const QString &address);
    void setReady();
    // Counts the frames drawn after a successful load, then sets pageShown and ready; false when no
    // frame is awaited (the page is shown already, or no shown window will draw one).
    bool awaitPageFrames();
    void askPainted();
    void pagePainted();
    void onFrameAfterLoad();
    Clock *clock() const;
    struct QrPlan;
    QrPlan qrPlan() const;

    SharedWebViewParams m_params;
    QPointer<SharedWebViewState> m_state;
    QPointer<QQuickItem> m_webView;
    QPointer<QQuickItem> m_animated;
    QString m_webViewKey;
    QString m_currentUrl;
    QSizeF m_viewSize;
    std::optional<QUrl> m_qrUrl;
    bool m_ready = false;
    bool m_pageShown = false;
    int m_framesAfterLoad = -1; // -1: not waiting
    bool m_pagePainted = false; // while waiting: the page said it has drawn
    bool m_probeAsked = false;  // while waiting: a probe has yet to answer
    QPointer<QTimer> m_paintLimit;
    QMetaObject::Connection m_frameConnection;
    bool m_pageLoading = false;
    // Set while the engine has yet to report the load this view stopped itself.
    bool m_stopPending = false;
    int m_scrollGeneration = 0;

    QString m_pageAddress; // of the last initialisation: what reloads and retries open
    int m_refreshSeconds = 0;
    QPointer<ClockTimer> m_refreshTimer;
    QPointer<ClockTimer> m_deadlineTimer;
    QPointer<ClockTimer> m_retryTimer;
    qint64 m_loadStartedMs = 0;
    qint64 m_retryDelayMs = 0;
    std::optional<qint64> m_lastLoadedMs;
};

// The one way a web page view is made; it carries exactly what it is given.
SharedWebViewController *buildSharedWebViewWidget(nlohmann::ordered_json pageSettings, QString scheme, QString address,
                                                  QString port, SharedWebViewOptions named = {},
                                                  SharedWebViewState *state = nullptr);

// The full-screen web page for the object-type dispatcher.
ContentViewType sharedWebViewContentView();
