#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include "app/benchprobe.h"
#include "app/bootstrap.h"
#include "app/contentwiring.h"
#include "app/myapp.h"
#include "app/rootview.h"
#include "core/appconfig.h"
#include "base/clock.h"
#include "core/fontservice.h"
#include "core/fullscreen.h"
#include "core/identitymanager.h"
#include "base/uncaughterrors.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"

PlayerStartup::PlayerStartup(QObject *parent) : QObject(parent) {}

PlayerStartup::~PlayerStartup() = default;

bool PlayerStartup::start()
{
    // The preference store (per-user application data folder) is created on first use; read it
    // now so that a damaged file is moved aside before anything depends on it.
    PreferenceStore::instance();

    registerContentViews();
    registerBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/fonts")));
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_window = RootView::start(m_engine, QUrl(QStringLiteral("qrc:/Vitrana/Shell/Main.qml")));
    if (!m_window)
        return false;
    // The window set-up runs interleaved with the bootstrap; nothing waits for it.
    QTimer::singleShot(0, this, [this] { setUpWindow(); });
    UncaughtErrors::runDetached(run());
    return true;
}

void PlayerStartup::setUpWindow()
{
    if (!m_window)
        return;
    m_window->setTitle(QStringLiteral("VT_WP"));
    FullScreenWindow::setWindow(m_window);
    enterFullscreen();
    m_window->requestActivate();
}

QCoro::Task<> PlayerStartup::run()
{
    QPointer<PlayerStartup> self(this);
    co_await Bootstrap::safeBootstrap(&m_engine);
    if (!self)
        co_return;

    const QString languageCode = IdentityManager::instance().get_LanguageCode().value_or(QStringLiteral("ar"));
    const QString assetsRoot = QCoreApplication::applicationDirPath();
    m_shell =
        new MyApp(languageCode, AppConfig::splash(), assetsRoot, AppConfig::appTitleName(), Clock::instance(), this);
    if (BenchProbe::enabled()) {
        // The first frame counted is the splash screen's, drawn once the shell is in the window.
        m_bench = new BenchProbe(m_window, this);
        connect(m_shell, &MyApp::mainScreenShown, m_bench, &BenchProbe::markMainScreen);
    }
    m_shell->run(m_window);
    Q_EMIT shellStarted();
}
