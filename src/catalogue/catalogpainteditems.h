#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The painted pieces of a menu board: divider and rule lines, the dashed price leader, the
// featured star and the page counter's ring. Each paints what the catalogue models decide.
class CatalogLineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(CatalogLine)
    // "solid", "dotted", "dashed" or "double"; any other draws solid.
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY changed FINAL)
    Q_PROPERTY(qreal thickness READ thickness WRITE setThickness NOTIFY changed FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)

public:
    explicit CatalogLineItem(QQuickItem *parent = nullptr);

    QString style() const { return m_style; }
    void setStyle(const QString &style);
    qreal thickness() const { return m_thickness; }
    void setThickness(qreal thickness);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    void restyle();

    QString m_style = QStringLiteral("solid");
    qreal m_thickness = 1;
    QColor m_color = Qt::black;
};

// Dashes of 5 with gaps of 4 along the top edge, one pixel wide.
class CatalogDashedLeader : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit CatalogDashedLeader(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::black;
};

// A filled five-pointed star inside the item's square.
class CatalogStar : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit CatalogStar(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::white;
};
