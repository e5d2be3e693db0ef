#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

class Clock;

// The application shell: carries the locale and layout direction, closes the window on Ctrl+Q,
// and shows the splash screen for one second before the main screen replaces it.
class MyApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString splashSource READ splashSource CONSTANT)
    Q_PROPERTY(bool rightToLeft READ rightToLeft CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    // languageCode: the stored start-up language; splashPath: the configuration's splash asset
    // path (empty shows the progress indicator); assetsRoot: the folder that asset paths start from.
    MyApp(QString languageCode, QString splashPath, QString assetsRoot, QString title, Clock *clock,
          QObject *parent = nullptr);

    QLocale locale() const { return m_locale; }
    bool rightToLeft() const { return m_locale.language() == QLocale::Arabic; }
    QString screen() const { return m_screen; }
    QString splashSource() const { return m_splashSource; }
    QString title() const { return m_title; }

    // Puts the shell into the window and starts the splash screen's one second.
    void run(QQuickWindow *window);

    static bool isQuitShortcut(const QKeyEvent *event);

Q_SIGNALS:
    void screenChanged();
    void mainScreenShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLocale m_locale;
    QString m_screen = QStringLiteral("splash");
    QString m_splashSource;
    QString m_title;
    Clock *m_clock;
    QPointer<QQuickWindow> m_window;
};
