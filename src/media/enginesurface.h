#pragma once

#include <QPointer>
#include <QQuickItem>

#include "media/mediaplayerengine.h"

// Puts the engine's picture over the whole of `newHost` and keeps it sized with it. The previous host's
// connections to `owner` go; `host` becomes `newHost`.
void attachEngineSurface(QObject *owner, QPointer<QQuickItem> &host, QQuickItem *surface, QQuickItem *newHost);

// Stops the engine and frees it: the picture goes with its engine (the host item, if still there, only
// loses a child); without a picture, the engine goes when `owner` owns it.
void releaseEngine(QObject *owner, MediaPlayerEngine *engine, QQuickItem *surface);
