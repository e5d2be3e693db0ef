#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "core/screentier.h"

// The device settings that a technician changes at run time. Each one notifies its listeners
// when it changes; setting the value already held notifies nobody.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool muteAudio READ muteAudio WRITE setMuteAudio NOTIFY muteAudioChanged)
    Q_PROPERTY(bool launchOnStartup READ launchOnStartup WRITE setLaunchOnStartup NOTIFY launchOnStartupChanged)
    Q_PROPERTY(bool allowInteraction READ allowInteraction WRITE setAllowInteraction NOTIFY allowInteractionChanged)
    Q_PROPERTY(QString contentFit READ contentFit WRITE setContentFit NOTIFY contentFitChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool enableLogging READ enableLogging WRITE setEnableLogging NOTIFY enableLoggingChanged)
    Q_PROPERTY(bool softwareDecoding READ softwareDecoding WRITE setSoftwareDecoding NOTIFY softwareDecodingChanged)
    Q_PROPERTY(bool verboseLogging READ verboseLogging WRITE setVerboseLogging NOTIFY verboseLoggingChanged)
    Q_PROPERTY(bool openSidebar READ openSidebar WRITE setOpenSidebar NOTIFY openSidebarChanged)
    Q_PROPERTY(QString classificationOverrideName READ classificationOverrideName NOTIFY classificationOverrideChanged)

public:
    explicit AppSettings(QObject *parent = nullptr);

    bool muteAudio() const { return m_muteAudio; }
    bool launchOnStartup() const { return m_launchOnStartup; }
    bool allowInteraction() const { return m_allowInteraction; }
    QString contentFit() const { return m_contentFit; }
    bool fullScreen() const { return m_fullScreen; }
    bool enableLogging() const { return m_enableLogging; }
    bool softwareDecoding() const { return m_softwareDecoding; }
    bool verboseLogging() const { return m_verboseLogging; }
    bool openSidebar() const { return m_openSidebar; }
    std::optional<ScreenTier> classificationOverride() const { return m_classificationOverride; }
    QString classificationOverrideName() const
    {
        return m_classificationOverride ? screenTierName(*m_classificationOverride) : QString();
    }

    void setMuteAudio(bool v);
    void setLaunchOnStartup(bool v);
    void setAllowInteraction(bool v);
    void setContentFit(const QString &v);
    void setFullScreen(bool v);
    void setEnableLogging(bool v);
    void setSoftwareDecoding(bool v);
    void setVerboseLogging(bool v);
    void setOpenSidebar(bool v);
    void setClassificationOverride(std::optional<ScreenTier> v);

    // The process-wide settings (created on first use, alive until the process ends).
    static AppSettings &instance();
    // Tests install their own object; nullptr returns to the built-in one.
    static void setInstance(AppSettings *settings);

    // Switches the platform's full-screen presentation; completes after fullScreenFunc.
    static QCoro::Task<> enableFullScreen(bool flag);
    // Waits 50 ms on the clock, then enters full screen when flag is true, else leaves it.
    static QCoro::Task<> fullScreenFunc(bool flag);

Q_SIGNALS:
    void muteAudioChanged(bool);
    void launchOnStartupChanged(bool);
    void allowInteractionChanged(bool);
    void contentFitChanged(const QString &);
    void fullScreenChanged(bool);
    void enableLoggingChanged(bool);
    void softwareDecodingChanged(bool);
    void verboseLoggingChanged(bool);
    void openSidebarChanged(bool);
    void classificationOverrideChanged();

private:
    bool m_muteAudio = false;
    bool m_launchOnStartup = true;
    bool m_allowInteraction = true;
    QString m_contentFit = QStringLiteral("original");
    bool m_fullScreen = true;
    bool m_enableLogging = true;
    bool m_softwareDecoding = true;
    bool m_verboseLogging = true;
    bool m_openSidebar = false;
    std::optional<ScreenTier> m_classificationOverride;
};
