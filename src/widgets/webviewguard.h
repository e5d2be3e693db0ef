#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlWebChannel;

// What every web view of the player keeps from its page: the only native object a page reaches is the
// bridge its owner hands here, alone on the guard's channel (empty without one); nothing else may put
// another channel in its place.
// Permissions, downloads, certificates and file access are refused by GuardedWebView.qml around it.
class WebViewGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged FINAL)
    Q_PROPERTY(QObject *bridge READ bridge WRITE setBridge NOTIFY bridgeChanged FINAL)

public:
    explicit WebViewGuard(QObject *parent = nullptr);
    ~WebViewGuard() override;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QObject *bridge() const { return m_bridge; }
    void setBridge(QObject *bridge);

    // The name scripts reach the bridge by, and the world they reach it from: the player's own scripts
    // run apart from the page's, so neither a page nor its frames can call the bridge themselves.
    static constexpr const char *kBridgeName = "bridge";
    static constexpr int kBridgeWorld = 1;

signals:
    void viewChanged();
    void bridgeChanged();

private:
    Q_SLOT void impose();

    QPointer<QQuickItem> m_view;
    QPointer<QObject> m_bridge;
    QQmlWebChannel *m_channel = nullptr;
    QMetaObject::Connection m_watch;
    bool m_imposing = false;
};
