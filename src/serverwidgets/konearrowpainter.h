#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QPainter;

// One part of a lift arrow, in a 100 x 100 box, pointing up.
struct KoneArrowPart {
    std::function<QPainterPath()> buildPath;
    bool filled = true;
    // Box units; 0 for filled parts.
    double strokeWidth = 0;
    bool evenOdd = false;
};

// The six arrow shapes by name.
const QHash<QString, QList<KoneArrowPart>> &koneArrowShapes();

struct KoneArrowPainter {
    QString shape;
    QColor color;
    bool pointsDown = false;

    // Fills the rectangle's size with the shape (an unknown name draws "normal").
    void paint(QPainter *painter, const QSizeF &size) const;
    bool shouldRepaint(const KoneArrowPainter &older) const
    {
        return shape != older.shape || color != older.color || pointsDown != older.pointsDown;
    }
};

// The painter in a scene.
class KoneArrowItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString shape READ shape WRITE setShape NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool pointsDown READ pointsDown WRITE setPointsDown NOTIFY changed)
public:
    explicit KoneArrowItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QString shape() const { return m_painter.shape; }
    QColor color() const { return m_painter.color; }
    bool pointsDown() const { return m_painter.pointsDown; }
    void setShape(const QString &shape);
    void setColor(const QColor &color);
    void setPointsDown(bool down);

Q_SIGNALS:
    void changed();

private:
    void replace(const KoneArrowPainter &next);
    KoneArrowPainter m_painter{QStringLiteral("normal"), QColor(0x0C, 0x0C, 0x21), false};
};

// The lift display's two markers: the outlined error icon and the rounded warning triangle.
class KoneMarkerItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool warning READ warning WRITE setWarning NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit KoneMarkerItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    bool warning() const { return m_warning; }
    QColor color() const { return m_color; }
    void setWarning(bool warning);
    void setColor(const QColor &color);

Q_SIGNALS:
    void changed();

private:
    bool m_warning = false;
    QColor m_color = Qt::black;
};
