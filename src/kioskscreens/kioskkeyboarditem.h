#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

#include <functional>
#include <memory>

#include "kiosk/kioskkeyboard.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

// The keyboard's sizes from the design (letters and reference keys, or the digits pad) and its colours from
// the required-data step's "keyboard" theme.
struct KeyboardLook {
    double keyHeight = 69;
    double gap = 10.1;
    double textSize = 29;
    double specialSize = 21;
    double radius = 44;
    QColor keyFill;     // character and space keys
    QColor specialFill; // every other drawn key
    QColor ink;
    QColor shadow;
    QColor accent;
};
KeyboardLook keyboardLook(const KioskCtx &ctx, kiosk::KeyboardKind kind);

// The kiosk's own keyboard on the canvas: its keys placed in rows that share the width by their units, drawn
// in the design's colours. It edits nothing itself: each tap goes through the keyboard model, and the press
// it makes goes to `onKey`. The model (keyboard language, shift, page) belongs to the host, which keeps it
// while the same field shows in the same language. A host that rebuilds from inside `onKey` lets the old
// keyboard go with deleteLater: Qt Quick still delivers the tap's release to it.
class KioskKeyboardItem : public QQuickItem {
    Q_OBJECT
public:
    using OnKey = std::function<void(const kiosk::KeyPress &)>;

    // At the area's top left, as wide as the area and as tall as its rows.
    KioskKeyboardItem(QQuickItem *parent, const KioskCtx &ctx, std::shared_ptr<kiosk::KioskKeyboardModel> state,
                      kiosk::KeyboardOptions options, OnKey onKey, const QRectF &area);

    struct PlacedKey {
        kiosk::KeyCap key;
        QRectF rect; // item coordinates
    };
    const QList<PlacedKey> &keys() const { return m_keys; }
    const kiosk::KioskKeyboardModel &model() const { return *m_state; }
    const KeyboardLook &look() const { return m_look; }

    // What a tap on the key does.
    void press(const kiosk::KeyCap &key);

private:
    void rebuild();
    void buildKey(QQuickItem *layer, const PlacedKey &placed);
    QQuickItem *keyContent(QQuickItem *box, const kiosk::KeyCap &key);

    KioskCtx m_ctx;
    std::shared_ptr<kiosk::KioskKeyboardModel> m_state;
    kiosk::KeyboardOptions m_options;
    OnKey m_onKey;
    KeyboardLook m_look;
    QList<PlacedKey> m_keys;
    QPointer<QQuickItem> m_layer;
};

} // namespace kioskscreens
