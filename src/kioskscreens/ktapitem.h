#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kioskscreens {

// A tap area over its whole rectangle, transparent parts included: a press and a release inside it call
// the action once.
class KTapItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(KTap)
public:
    explicit KTapItem(QQuickItem *parent = nullptr);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void touchEvent(QTouchEvent *event) override;

private:
    void fire();
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

// A tap area over the whole of a box that follows the box's size; nothing without an action.
KTapItem *tapCovering(QQuickItem *box, std::function<void()> onTap);

} // namespace kioskscreens
