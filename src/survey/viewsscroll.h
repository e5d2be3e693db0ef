#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the full-page scroll shows about its content: whether some lies hidden above or below, how far its
// edges fade, and where a tap on the scroll-down hint goes.
class SurveyScrollState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool moreAbove READ moreAbove NOTIFY flagsChanged FINAL)
    Q_PROPERTY(bool moreBelow READ moreBelow NOTIFY flagsChanged FINAL)

public:
    using QObject::QObject;

    bool moreAbove() const { return m_moreAbove; }
    bool moreBelow() const { return m_moreBelow; }

    // After each scroll and each frame: a difference of 1 or less counts as nothing hidden.
    Q_INVOKABLE void update(double contentY, double contentHeight, double viewportHeight);
    // 56 × scale of the height, held to 3 % .. 15 %.
    Q_INVOKABLE static double fade(double unit, double viewportHeight);
    // 70 % of the viewport further down, never past the end.
    Q_INVOKABLE static double scrollDownTarget(double contentY, double contentHeight, double viewportHeight);

Q_SIGNALS:
    void flagsChanged();

private:
    bool m_moreAbove = false;
    bool m_moreBelow = false;
};
