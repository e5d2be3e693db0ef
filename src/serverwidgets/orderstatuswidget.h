#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "serverwidgets/canceltoken.h"
#include "serverwidgets/orderstatusconfig.h"
#include "serverwidgets/orderstatuslayout.h"

class Clock;
class ClockTimer;
class FontManager;
class HttpClient;
class MediaPlayerEngine;
class QNetworkAccessManager;

// What a board works on; empty members take the process-wide ones.
struct OrderStatusServices {
    Clock *clock = nullptr;
    FontManager *fonts = nullptr;
    // Plays the ready ring; default: a headless player engine made at the first ring.
    std::function<MediaPlayerEngine *(QObject *parent)> engineFactory;
    // The ring's file; default: "assets/rings/dingdong.mp3" beside the executable.
    QString ringFile;
};

// The pick-up board: polls the order API that its configuration names and shows the orders in
// preparation and those ready for pick-up as cards; a load that adds ready orders can ring.
// One request runs at a time: a polling tick or a retry while a load is under way waits for the
// next tick, and a new configuration aborts the load of the old one.
class OrderStatusWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY layoutChanged FINAL)
    // 0 waiting (progress indicator), 1 the error view, 2 the sections.
    Q_PROPERTY(int contentState READ contentState NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor titleColor READ titleColor NOTIFY styleChanged FINAL)
    // 0 solid, 1 gradient, 2 picture.
    Q_PROPERTY(int backgroundKind READ backgroundKind NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor solidColor READ solidColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor gradientFrom READ gradientFrom NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor gradientTo READ gradientTo NOTIFY styleChanged FINAL)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY styleChanged FINAL)
    Q_PROPERTY(bool imageContain READ imageContain NOTIFY styleChanged FINAL)
    Q_PROPERTY(bool solidShown READ solidShown NOTIFY styleChanged FINAL)
    Q_PROPERTY(bool tintShown READ tintShown NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor tintColor READ tintColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QVariantList texts READ texts NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QVariantList lines READ lines NOTIFY layoutChanged FINAL)
    Q_PROPERTY(double errorIconSize READ errorIconSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(double errorTextSize READ errorTextSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(double errorMargin READ errorMargin NOTIFY layoutChanged FINAL)

public:
    static constexpr int kTimeoutMs = 15000;
    static constexpr qint64 kMinPeriodMs = 1000;
    static constexpr qint64 kRetryStepMs = 15000;
    static constexpr int kMaxRetries = 5;
    static constexpr qint64 kFontWaitMs = 10000;
    static constexpr int kMaxReady = 4;

    explicit OrderStatusWidget(nlohmann::ordered_json assignedObject, OrderStatusServices services = {},
                               QObject *parent = nullptr);
    ~OrderStatusWidget() override;

    static QUrl component();

    // The same board shown with a new assigned object: a new content identity reads the config anew.
    void update(nlohmann::ordered_json assignedObject);
    // publishedContentHash's text when the object has one, else the JSON text of its config.
    static std::optional<QString> contentIdentity(const nlohmann::ordered_json &assignedObject);

    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(QSizeF size);
    int contentState() const;
    QString errorText() const { return m_error.value_or(QString()); }
    QString fontFamily() const { return m_config.styling.font.fontFamily.value_or(QString()); }
    QColor titleColor() const { return m_config.styling.colors.title; }
    int backgroundKind() const { return int(m_config.styling.background.type); }
    QColor solidColor() const { return m_config.styling.background.solidColor; }
    QColor gradientFrom() const { return m_config.styling.background.gradient().first; }
    QColor gradientTo() const { return m_config.styling.background.gradient().second; }
    QUrl imageSource() const;
    bool imageContain() const { return m_config.styling.background.contain; }
    bool solidShown() const;
    bool tintShown() const;
    QColor tintColor() const;
    QVariantList cards() const { return OrderBoardLayout::toVariant(m_layout.cards); }
    QVariantList texts() const { return OrderBoardLayout::toVariant(m_layout.texts); }
    QVariantList lines() const { return OrderBoardLayout::toVariant(m_layout.lines); }
    double errorIconSize() const;
    double errorTextSize() const;
    double errorMargin() const { return 0.08 * m_viewSize.width(); }

    // From the view: the background picture's Image.status.
    Q_INVOKABLE void imageStatus(int status);

    const OrderStatusConfig &config() const { return m_config; }
    QStringList preparingOrders() const { return m_preparingOrders; }
    QStringList readyOrders() const { return m_readyOrders; }
    bool isLoading() const { return m_isLoading; }
    bool hasData() const { return m_hasData; }
    bool fontReady() const { return m_fontReady; }
    int retryCount() const { return m_retryCount; }
    bool retryPending() const;
    bool loadRunning() const { return m_loadRunning; }
    int rings() const { return m_rings; }

Q_SIGNALS:
    void stateChanged();
    void styleChanged();
    void layoutChanged();
    // A load has ended, applied or failed (not one that was cancelled).
    void loadEnded(bool ok);

private:
    Clock *clock() const;
    void readConfig(const nlohmann::ordered_json &assignedObject);
    void initFont();
    void fontStepEnded(int generation);
    void startRefreshTimer();
    void fetchOrders(bool restart = false);
    QCoro::Task<> load(CancelToken token);
    void applyOrders(const nlohmann::ordered_json &reply);
    void handleError();
    void scheduleRetry();
    void playReadyRing();
    void relayout();
    void newClient();

    OrderStatusServices m_services;
    nlohmann::ordered_json m_assignedObject;
    std::unique_ptr<HttpClient> m_client;
    OrderStatusConfig m_config;
    CancelToken m_cancelToken;
    QStringList m_preparingOrders;
    QStringList m_readyOrders;
    bool m_isLoading = true;
    bool m_hasData = false;
    std::optional<QString> m_error;
    bool m_fontReady = false;
    int m_fontGeneration = 0;
    QPointer<ClockTimer> m_fontTimer;
    QPointer<ClockTimer> m_refreshTimer;
    QPointer<ClockTimer> m_retryTimer;
    int m_retryCount = 0;
    QPointer<MediaPlayerEngine> m_audioPlayer;
    QSet<QString> m_seenReadyIds;
    bool m_hasLoadedOnce = false;
    bool m_loadRunning = false;
    bool m_imageReady = false;
    int m_rings = 0;
    QSizeF m_viewSize;
    OrderBoardLayout m_layout;
};
