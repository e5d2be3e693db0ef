#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The survey's few symbols, drawn as paths on a 24 by 24 grid so that they take any size and colour.
// Views name them: "chevronLeft", "chevronRight", "chevronDown", "check", "backspace", "arrowUp", "star"
// and "starOutline".

// The star outline for a square of side s: ten vertices from the top point, clockwise.
QPainterPath surveyStarPath(double s);

// Draws the named glyph into the top-left square of the shorter side of `area`; false for an unknown name.
bool paintSurveyGlyph(QPainter *painter, const QRectF &area, const QString &glyph, const QColor &color);

// One glyph in its item's box. Repaints only when the glyph or the colour changes.
class SurveyIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY glyphChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
    // The side of the square; sets the item's implicit size.
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged FINAL)

public:
    explicit SurveyIcon(QQuickItem *parent = nullptr);

    QString glyph() const { return m_glyph; }
    void setGlyph(const QString &glyph);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    // How often the glyph was painted; tests read it to see that unchanged inputs draw nothing new.
    int paintCount() const { return m_paints; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void glyphChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString m_glyph;
    QColor m_color = Qt::black;
    qreal m_size = 24;
    int m_paints = 0;
};

// A page background: a colour, or a two-colour gradient at a CSS angle over the whole box. A picture,
// when the page has one, is laid above it by the view.
class SurveyBackgroundFill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)
    Q_PROPERTY(bool gradient READ gradient WRITE setGradient NOTIFY changed FINAL)
    Q_PROPERTY(QColor from READ from WRITE setFrom NOTIFY changed FINAL)
    Q_PROPERTY(QColor to READ to WRITE setTo NOTIFY changed FINAL)
    Q_PROPERTY(qreal angle READ angle WRITE setAngle NOTIFY changed FINAL)

public:
    explicit SurveyBackgroundFill(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool gradient() const { return m_gradient; }
    void setGradient(bool gradient);
    QColor from() const { return m_from; }
    void setFrom(const QColor &color);
    QColor to() const { return m_to; }
    void setTo(const QColor &color);
    qreal angle() const { return m_angle; }
    void setAngle(qreal angle);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    void changedLook();

    QColor m_color = Qt::white;
    bool m_gradient = false;
    QColor m_from = Qt::white;
    QColor m_to = Qt::white;
    qreal m_angle = 0;
};

// The check box of a multiple-choice option: a rounded square, white, with the check glyph when checked.
class SurveyCheckIndicator : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY changed FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)

public:
    explicit SurveyCheckIndicator(QQuickItem *parent = nullptr);

    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    bool m_checked = false;
    QColor m_color = Qt::black;
};

// The thank-you page's check in a circle, in one colour, on the item's square.
class SurveyCheckCircle : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit SurveyCheckCircle(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::black;
};
