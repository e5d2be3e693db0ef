#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A circular progress ring over its track, filling clockwise from the top (the page counter's ring,
// the survey's countdown).
class ProgressRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY changed FINAL)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed FINAL)
    // Round ends on the filled arc instead of flat ones.
    Q_PROPERTY(bool roundEnds READ roundEnds WRITE setRoundEnds NOTIFY changed FINAL)

public:
    explicit ProgressRing(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor &color);
    bool roundEnds() const { return m_roundEnds; }
    void setRoundEnds(bool round);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    qreal m_progress = 0;
    qreal m_strokeWidth = 2;
    QColor m_color = Qt::black;
    QColor m_trackColor = Qt::gray;
    bool m_roundEnds = false;
};
