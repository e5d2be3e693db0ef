/*
 * Keeps run-time settings in one shared object, reached through instance(), and signals each real
 * change. Most setters go through one template that compares, stores and then emits. The log
 * service is wired to the same object during static initialisation, before any setting is asked
 * for by it. The full-screen coroutines act on the platform only and leave the stored fullScreen
 * flag alone.
 */
#include "core/appsettings.h"

#include "base/clock.h"
#include "base/logservice.h"
#include "core/fullscreen.h"

namespace {
// Not owned: whoever installs an object keeps it alive until it is replaced or reset to nullptr.
AppSettings *g_override = nullptr;

template <typename T, typename Signal> void assign(AppSettings *self, T &field, const T &value, Signal signal)
{
    // Stopping here on an equal value also ends the loop when two listeners set each other.
    if (field == value)
        return;
    field = value;
    // Emitted after the store, so a listener that reads the property sees the new value.
    Q_EMIT(self->*signal)(value);
}

// The log service reads its two switches from these settings at every record.
const bool g_logSwitchesInstalled = [] {
    // Each lambda looks up instance() when it runs, so an object installed later by a test is
    // honoured.
    LogService::setSwitches({[] { return AppSettings::instance().enableLogging(); },
                             [] { return AppSettings::instance().verboseLogging(); },
                             [] { AppSettings::instance().setEnableLogging(true); }});
    return true;
}();
} // namespace

AppSettings::AppSettings(QObject *parent) : QObject(parent) {}

AppSettings &AppSettings::instance()
{
    if (g_override)
        return *g_override;
    static AppSettings settings;
    return settings;
}

void AppSettings::setInstance(AppSettings *settings)
{
    g_override = settings;
}

void AppSettings::setMuteAudio(bool v)
{
    assign(this, m_muteAudio, v, &AppSettings::muteAudioChanged);
}
void AppSettings::setLaunchOnStartup(bool v)
{
    assign(this, m_launchOnStartup, v, &AppSettings::launchOnStartupChanged);
}
void AppSettings::setAllowInteraction(bool v)
{
    assign(this, m_allowInteraction, v, &AppSettings::allowInteractionChanged);
}
void AppSettings::setContentFit(const QString &v)
{
    assign(this, m_contentFit, v, &AppSettings::contentFitChanged);
}
void AppSettings::setFullScreen(bool v)
{
    assign(this, m_fullScreen, v, &AppSettings::fullScreenChanged);
}
void AppSettings::setEnableLogging(bool v)
{
    assign(this, m_enableLogging, v, &AppSettings::enableLoggingChanged);
}
void AppSettings::setSoftwareDecoding(bool v)
{
    assign(this, m_softwareDecoding, v, &AppSettings::softwareDecodingChanged);
}
void AppSettings::setVerboseLogging(bool v)
{
    assign(this, m_verboseLogging, v, &AppSettings::verboseLoggingChanged);
}
void AppSettings::setOpenSidebar(bool v)
{
    assign(this, m_openSidebar, v, &AppSettings::openSidebarChanged);
}

void AppSettings::setClassificationOverride(std::optional<ScreenTier> v)
{
    // Two absent overrides compare equal, so clearing twice emits once at most.
    if (m_classificationOverride == v)
        return;
    m_classificationOverride = v;
    Q_EMIT classificationOverrideChanged();
}

QCoro::Task<> AppSettings::enableFullScreen(bool flag)
{
    co_await fullScreenFunc(flag);
}

QCoro::Task<> AppSettings::fullScreenFunc(bool flag)
{
    // The wait suspends the coroutine without blocking the event loop; flag is held by value and
    // survives it.
    co_await Clock::instance()->delay(50);
    if (flag)
        enterFullscreen();
    else
        exitFullscreen();
}
