#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/screentier.h"

class AppSettings;
class Clock;
class ClockTimer;
class HdmiInputController;
class HttpClient;
class IdentityManager;
class ScreenCapabilityService;

// The technician's settings panel: the screen's name, the switches, the classification override, the
// maintenance actions and their snack bars. Every decision is here; the view only binds and forwards.
class SettingsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main screen")
    Q_PROPERTY(QString screenName READ screenName NOTIFY screenNameChanged)
    Q_PROPERTY(QString screenNameText READ screenNameText NOTIFY screenNameChanged)
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
    Q_PROPERTY(QString versionCode READ versionCode CONSTANT)
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
    Q_PROPERTY(QString logoSource READ logoSource CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(qreal titleSize READ titleSize NOTIFY windowSizeChanged)
    Q_PROPERTY(qreal bodySize READ bodySize NOTIFY windowSizeChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY busyChanged)
    Q_PROPERTY(bool clearing READ clearing NOTIFY busyChanged)
    Q_PROPERTY(bool restarting READ restarting NOTIFY busyChanged)
    Q_PROPERTY(QString contentFit READ contentFit NOTIFY contentFitChanged)
    Q_PROPERTY(QVariantList switches READ switches NOTIFY switchesChanged)
    Q_PROPERTY(int switchCount READ switchCount CONSTANT)
    Q_PROPERTY(bool hdmiButtonShown READ hdmiButtonShown NOTIFY hdmiButtonShownChanged)
    Q_PROPERTY(QStringList classificationOptions READ classificationOptions CONSTANT)
    Q_PROPERTY(int classificationIndex READ classificationIndex NOTIFY classificationChanged)
    Q_PROPERTY(QString actualClassificationText READ actualClassificationText NOTIFY classificationChanged)
    Q_PROPERTY(QString effectiveClassificationText READ effectiveClassificationText NOTIFY classificationChanged)
    Q_PROPERTY(QString snackText READ snackText NOTIFY snackChanged)
    Q_PROPERTY(QColor snackColor READ snackColor NOTIFY snackChanged)
    Q_PROPERTY(bool snackShown READ snackShown NOTIFY snackChanged)

public:
    static constexpr const char *kAccent = "#273272";
    static constexpr const char *kRed = "#D32F2F";
    static constexpr const char *kGreen = "#2E7D32";
    static constexpr const char *kVersionName = "1.1.76";
    static constexpr const char *kVersionCode = "76";
    static constexpr qint64 kShortSnackMs = 2000;
    static constexpr qint64 kLongSnackMs = 4000;
    static constexpr qint64 kSavedSnackMs = 5000;
    static constexpr qint64 kRestartSnackMs = 800;
    static constexpr qint64 kFullScreenWaitMs = 50;

    enum class Switch {
        launchOnStartup,
        muteAudio,
        allowInteraction,
        fullScreen,
        enableLogging,
        verboseLogging,
        softwareDecoding
    };
    Q_ENUM(Switch)

    // What the panel hands on to others. An empty function means the process's own service, except for
    // the three callbacks of the main screen and the key pins, which do nothing when empty.
    struct Hooks {
        std::function<void()> refresh;
        std::function<void()> resetPairing;
        std::function<void()> close;
        // Forgets the pinned lift controller keys; false when it could not.
        std::function<bool()> clearHostKeyPins;
        std::function<void()> clearMediaCache;
        // The platform's answer to launching at log-in: true when accepted.
        std::function<QCoro::Task<bool>(bool)> setLaunchOnStartup;
        std::function<QCoro::Task<>(bool)> enableFullScreen;
        std::function<QCoro::Task<std::optional<QString>>()> saveLogs;
        std::function<QCoro::Task<bool>()> clearLogFile;
        std::function<void()> clearCachedDeviceInfo;
        // Starts the new process; an error text when it could not.
        std::function<std::optional<QString>()> restart;
    };

    struct Services {
        AppSettings *settings = nullptr;
        IdentityManager *identity = nullptr;
        Clock *clock = nullptr;
        ScreenCapabilityService *capability = nullptr;
        HdmiInputController *hdmi = nullptr;
    };

    // A null service means the process-wide one at the time of use. Fetches the name at once.
    SettingsScreenState(Hooks hooks, Services services, QObject *parent = nullptr);
    ~SettingsScreenState() override;

    // L = 1 % of the window's longer side; the title L within 16..22, the body within 12..18.
    static qreal titleSizeFor(qreal width, qreal height);
    static qreal bodySizeFor(qreal width, qreal height);
    static QString tierLabel(std::optional<ScreenTier> tier);
    static QString switchLabel(Switch which);
    static QString preferenceKey(Switch which);

    QString screenName() const { return m_screenName; }
    QString screenNameText() const;
    QString versionName() const { return QString::fromLatin1(kVersionName); }
    QString versionCode() const { return QString::fromLatin1(kVersionCode); }
    QString appTitle() const;
    QString logoSource() const;
    QColor accent() const { return QColor(QString::fromLatin1(kAccent)); }
    qreal titleSize() const { return titleSizeFor(m_windowWidth, m_windowHeight); }
    qreal bodySize() const { return bodySizeFor(m_windowWidth, m_windowHeight); }
    bool exporting() const { return m_exporting; }
    bool clearing() const { return m_clearing; }
    bool restarting() const { return m_restarting; }
    QString contentFit() const;
    QVariantList switches() const;
    // Fixed, so that a changed value never rebuilds the focused row.
    int switchCount() const { return 7; }
    bool switchValue(Switch which) const;
    bool hdmiButtonShown() const;
    QStringList classificationOptions() const;
    int classificationIndex() const;
    QString actualClassificationText() const;
    QString effectiveClassificationText() const;
    QString snackText() const { return m_snackText; }
    QColor snackColor() const { return m_snackColor; }
    bool snackShown() const { return !m_snackText.isEmpty(); }

    // The whole window's logical size (not the sidebar's).
    Q_INVOKABLE void setWindowSize(qreal width, qreal height);

    QCoro::Task<> loadFromApi();
    Q_INVOKABLE void refreshApp();
    Q_INVOKABLE void resetPairing();
    Q_INVOKABLE void close();
    Q_INVOKABLE void clearCache() { runClearCache(); }
    Q_INVOKABLE void restartApp() { runRestart(); }
    Q_INVOKABLE void exportLogs() { runExportLogs(); }
    Q_INVOKABLE void clearOldLogs() { runClearLogs(); }
    Q_INVOKABLE void openHdmiPanel();
    Q_INVOKABLE void chooseContentFit(const QString &fit);
    Q_INVOKABLE void setSwitch(int which, bool value) { changeSwitch(static_cast<Switch>(which), value); }
    Q_INVOKABLE void chooseClassification(int index) { runChooseClassification(index); }

    void runClearCache();
    QCoro::Task<> runRestart();
    QCoro::Task<> runExportLogs();
    QCoro::Task<> runClearLogs();
    QCoro::Task<> changeSwitch(Switch which, bool value);
    void runChooseClassification(int index);

    // The panel's own client (tests reach its request logger).
    HttpClient &httpClient() const { return *m_http; }

Q_SIGNALS:
    void screenNameChanged();
    void windowSizeChanged();
    void busyChanged();
    void contentFitChanged();
    void switchesChanged();
    void hdmiButtonShownChanged();
    void classificationChanged();
    void snackChanged();

private:
    AppSettings &settings() const;
    IdentityManager &identity() const;
    Clock *clock() const;
    ScreenCapabilityService &capability() const;
    HdmiInputController &hdmi() const;
    void showSnack(const QString &text, const char *colour, qint64 ms);
    bool storeSwitch(Switch which, bool value);
    void setSwitchSetting(Switch which, bool value);

    Hooks m_hooks;
    Services m_services;
    std::unique_ptr<HttpClient> m_http;
    QString m_screenName;
    QString m_connectionType;
    QString m_address;
    QString m_servicePort;
    qreal m_windowWidth = 1280;
    qreal m_windowHeight = 720;
    bool m_exporting = false;
    bool m_clearing = false;
    bool m_restarting = false;
    QString m_snackText;
    QColor m_snackColor;
    QPointer<ClockTimer> m_snackTimer;
};
