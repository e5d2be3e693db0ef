/*
 * Holds one web view to the guard's own channel and script world. Both setters end in impose(),
 * which writes each of the two properties only where it differs, and the view's change signal for
 * its channel leads there again. A bridge is swapped on the channel itself, so the view keeps the
 * same channel object throughout.
 */
#include "widgets/webviewguard.h"

#include <QMetaProperty>
#include <QQmlWebChannel>

WebViewGuard::WebViewGuard(QObject *parent) : QObject(parent), m_channel(new QQmlWebChannel(this)) {}

WebViewGuard::~WebViewGuard() = default;

void WebViewGuard::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    // Otherwise the former view would go on triggering impose(), which by then acts on the new
    // one.
    if (m_watch)
        disconnect(m_watch);
    m_view = view;
    if (m_view) {
        // Whatever puts another channel on the view gets the guard's back at once.
        const QMetaObject *meta = m_view->metaObject();
        const int index = meta->indexOfProperty("webChannel");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod notify = meta->property(index).notifySignal();
            const QMetaMethod react = metaObject()->method(metaObject()->indexOfMethod("impose()"));
            m_watch = connect(m_view, notify, this, react);
        }
    }
    impose();
    emit viewChanged();
}

void WebViewGuard::setBridge(QObject *bridge)
{
    if (m_bridge == bridge)
        return;
    if (m_bridge)
        m_channel->deregisterObject(m_bridge);
    m_bridge = bridge;
    if (m_bridge)
        m_channel->registerObject(QString::fromLatin1(kBridgeName), m_bridge);
    impose();
    emit bridgeChanged();
}

void WebViewGuard::impose()
{
    // Writing webChannel below can fire the watched signal straight back into this slot; the flag
    // stops that nested call.
    if (!m_view || m_imposing)
        return;
    m_imposing = true;
    if (m_view->property("webChannelWorld").toInt() != kBridgeWorld)
        m_view->setProperty("webChannelWorld", kBridgeWorld);
    QObject *current = m_view->property("webChannel").value<QObject *>();
    if (current != m_channel)
        m_view->setProperty("webChannel", QVariant::fromValue(m_channel));
    m_imposing = false;
}
