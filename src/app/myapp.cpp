/*
 * Moves the shell from splash to main screen on a clock timer and ties it to the window. The
 * constructor fixes locale and splash address; run then installs the event filter, exposes the
 * shell to the window and starts the timer. The window may be null, and the screen change still
 * happens.
 */
#include "app/myapp.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QUrl>

#include "base/clock.h"

namespace {
constexpr qint64 kSplashMs = 1000;
}

// Only the exact code "ar" selects Arabic; other values give English and left to right.
MyApp::MyApp(QString languageCode, QString splashPath, QString assetsRoot, QString title, Clock *clock, QObject *parent)
    : QObject(parent),
      m_locale(languageCode == QLatin1String("ar") ? QLocale(QLocale::Arabic) : QLocale(QLocale::English)),
      m_title(std::move(title)), m_clock(clock)
{
    if (!splashPath.isEmpty()) {
        // A relative splash path is resolved against assetsRoot; an absolute one is used as it is.
        const QFileInfo info(QDir(assetsRoot), splashPath);
        m_splashSource = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    }
}

void MyApp::run(QQuickWindow *window)
{
    m_window = window;
    QLocale::setDefault(m_locale);
    QGuiApplication::setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    if (window) {
        window->installEventFilter(this);
        window->setProperty("shell", QVariant::fromValue(static_cast<QObject *>(this)));
        // Take the keyboard focus once the first frame is up.
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_window)
                    m_window->requestActivate();
            },
            Qt::SingleShotConnection);
    }
    m_clock->singleShot(kSplashMs, this, [this] {
        // Keeps the change to one: if run was called twice, the second timer finds "main" and
        // emits nothing.
        if (m_screen != QLatin1String("splash"))
            return;
        m_screen = QStringLiteral("main");
        Q_EMIT screenChanged();
        Q_EMIT mainScreenShown();
    });
}

bool MyApp::isQuitShortcut(const QKeyEvent *event)
{
    return event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_Q;
}

bool MyApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress && isQuitShortcut(static_cast<QKeyEvent *>(event))) {
        m_window->close();
        // True consumes the key press, so the window does not handle it as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
