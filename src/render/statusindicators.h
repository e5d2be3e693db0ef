#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The busy indicator of the status screens: a three-quarter ring. The view turns it.
class StatusSpinner : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
    // Ring thickness as a fraction of the item's smaller side.
    Q_PROPERTY(qreal thickness READ thickness WRITE setThickness NOTIFY thicknessChanged FINAL)

public:
    explicit StatusSpinner(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal thickness() const { return m_thickness; }
    void setThickness(qreal thickness);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void thicknessChanged();

private:
    QColor m_color{0x25, 0x63, 0xEB};
    qreal m_thickness = 0.11;
};

// Stands where an image could not be loaded: a filled red disc with a white exclamation mark.
class StatusErrorIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit StatusErrorIcon(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color{0xF4, 0x43, 0x36};
};
