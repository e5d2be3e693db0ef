#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "widgets/animatedtext.h"

// Shows one effect's page in a web view and keeps it running: a rebuild with the same page text
// leaves the page alone, a different text loads it once in place of the old one.
class AnimatedCanvas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    // Set by the view: the space the effect is given.
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY viewSizeChanged FINAL)
    // The pointer overlay lies over the page (full screen): a long press still reaches the sidebar.
    Q_PROPERTY(bool pointerOverlay READ pointerOverlay CONSTANT FINAL)
    // The first page has loaded (or failed): what a container waits for before it swaps views.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)

public:
    struct Options {
        // Pointer down and up on the overlay; without them there is no overlay and the page takes no input.
        std::function<void()> pressStarted;
        std::function<void()> pressEnded;
        // Read from the configuration at each page build when none.
        std::optional<WebFontHosts> fonts;
    };

    AnimatedCanvas(AnimatedTextView view, Options options, QObject *parent = nullptr);

    static QUrl component();

    // The parent built the view again.
    void setView(AnimatedTextView view);
    const AnimatedTextView &view() const { return m_view; }

    // The page text built last; empty while a sized effect has no space yet.
    QString pageText() const { return m_pageText; }
    // Pages handed to the web view, the first one included.
    int pageLoads() const { return m_pageLoads; }

    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(QSizeF size);
    bool pointerOverlay() const { return bool(m_options.pressStarted); }
    bool ready() const { return m_ready; }

    // From the QML view.
    Q_INVOKABLE void attachWebView(QQuickItem *webView);
    // status: 0 started, 1 stopped, 2 succeeded, 3 failed.
    Q_INVOKABLE void pageLoadChanged(int status);
    // Only the page this canvas hands over; links and scripts go nowhere.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame) const;
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased();

Q_SIGNALS:
    void viewSizeChanged();
    void readyChanged();
    // The web view opens this HTML text (utf8, no base address) in place of its page.
    void loadPage(const QString &html);
    void pageLoadsChanged();

private:
    void rebuild();

    AnimatedTextView m_view;
    Options m_options;
    QSizeF m_viewSize;
    QString m_pageText;
    QString m_shownText;
    QPointer<QQuickItem> m_webView;
    int m_pageLoads = 0;
    bool m_ready = false;
};

// The red line of a template's animated text whose variant the player does not know, on black.
class AnimatedTextNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QString message READ message CONSTANT FINAL)
public:
    explicit AnimatedTextNotice(QString message, QObject *parent = nullptr)
        : QObject(parent), m_message(std::move(message))
    {
    }
    static QUrl component();
    QString message() const { return m_message; }

private:
    QString m_message;
};
