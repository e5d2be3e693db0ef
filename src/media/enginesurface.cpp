#include "media/enginesurface.h"

void attachEngineSurface(QObject *owner, QPointer<QQuickItem> &host, QQuickItem *surface, QQuickItem *newHost)
{
    if (!surface || !newHost)
        return;
    if (host)
        QObject::disconnect(host, nullptr, owner, nullptr);
    host = newHost;
    surface->setParentItem(newHost);
    surface->setPosition(QPointF(0, 0));
    surface->setSize(newHost->size());
    const auto follow = [picture = QPointer<QQuickItem>(surface), newHost] {
        if (picture)
            picture->setSize(newHost->size());
    };
    QObject::connect(newHost, &QQuickItem::widthChanged, owner, follow);
    QObject::connect(newHost, &QQuickItem::heightChanged, owner, follow);
}

void releaseEngine(QObject *owner, MediaPlayerEngine *engine, QQuickItem *surface)
{
    if (engine) {
        QObject::disconnect(engine, nullptr, owner, nullptr);
        engine->stop();
    }
    if (surface)
        delete surface;
    else if (engine && engine->parent() == owner)
        delete engine;
}
