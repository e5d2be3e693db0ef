#include "widgets/animatedcanvas.h"

#include "base/rendercounters.h"

AnimatedCanvas::AnimatedCanvas(AnimatedTextView view, Options options, QObject *parent)
    : QObject(parent), m_view(std::move(view)), m_options(std::move(options))
{
    rebuild();
}

QUrl AnimatedCanvas::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/AnimatedTextView.qml"));
}

void AnimatedCanvas::setView(AnimatedTextView view)
{
    m_view = std::move(view);
    rebuild();
}

void AnimatedCanvas::setViewSize(QSizeF size)
{
    if (size == m_viewSize)
        return;
    m_viewSize = size;
    Q_EMIT viewSizeChanged();
    // Only the sized effects write the space into their pages; the others adapt inside the page.
    if (m_view.dependsOnSize())
        rebuild();
}

void AnimatedCanvas::rebuild()
{
    m_pageText = m_view.buildHtml(m_viewSize, m_options.fonts ? *m_options.fonts : WebFontHosts::fromConfig());
    if (!m_webView || m_pageText.isEmpty() || m_pageText == m_shownText)
        return;
    m_shownText = m_pageText;
    ++m_pageLoads;
    rendercounters::add(rendercounters::Counter::webPageLoads);
    Q_EMIT pageLoadsChanged();
    Q_EMIT loadPage(m_pageText);
}

void AnimatedCanvas::attachWebView(QQuickItem *webView)
{
    m_webView = webView;
    // The web view starts with the page of the latest build, also when the parent rebuilt it before
    // the web view was there.
    m_shownText.clear();
    rebuild();
}

void AnimatedCanvas::pageLoadChanged(int status)
{
    if ((status == 2 || status == 3) && !m_ready) {
        m_ready = true;
        Q_EMIT readyChanged();
    }
}

bool AnimatedCanvas::acceptNavigation(const QUrl &url, bool mainFrame) const
{
    // The pages are handed over as text, which the engine opens as a data address.
    return mainFrame && url.scheme() == u"data";
}

void AnimatedCanvas::pointerPressed()
{
    if (m_options.pressStarted)
        m_options.pressStarted();
}

void AnimatedCanvas::pointerReleased()
{
    if (m_options.pressEnded)
        m_options.pressEnded();
}

QUrl AnimatedTextNotice::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/AnimatedTextNotice.qml"));
}
