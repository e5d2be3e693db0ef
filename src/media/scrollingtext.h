#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A marquee: two copies of a text with a gap between them run endlessly through the box, left or
// up, so that the loop has no seam. The view measures one copy and moves the copies on the scene
// graph's animation clock; the period is fixed when the movement first starts.
class ScrollingText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the text element")
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(QFont font READ font NOTIFY contentChanged)
    Q_PROPERTY(QColor color READ color NOTIFY contentChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY contentChanged)
    Q_PROPERTY(int horizontalAlignment READ horizontalAlignment NOTIFY contentChanged)
    Q_PROPERTY(bool vertical READ vertical NOTIFY contentChanged)
    Q_PROPERTY(double gap READ gap NOTIFY contentChanged)
    Q_PROPERTY(double speed READ speed NOTIFY contentChanged)
    Q_PROPERTY(double leadingShift READ leadingShift NOTIFY contentChanged)
    Q_PROPERTY(double extent READ extent NOTIFY extentChanged)
    Q_PROPERTY(int periodMs READ periodMs NOTIFY runningChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    struct Params {
        QString text;
        QFont font;
        QColor color = Qt::black;
        bool rightToLeft = false;
        // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter: where each line sits in a wrapped copy.
        int horizontalAlignment = Qt::AlignLeft;
        // "horizontal"; anything else scrolls vertically.
        QString direction = QStringLiteral("horizontal");
        double speed = 30; // logical pixels per second
        double gap = 30;   // logical pixels between the copies
    };

    explicit ScrollingText(Params params, QObject *parent = nullptr);
    static QUrl component();

    // New values for a running marquee: the shift follows the new extent and gap at once, the
    // period stays the one of the first start.
    void update(Params params);

    QString text() const { return m_params.text; }
    QFont font() const { return m_params.font; }
    QColor color() const { return m_params.color; }
    bool rightToLeft() const { return m_params.rightToLeft; }
    int horizontalAlignment() const { return m_params.horizontalAlignment; }
    bool vertical() const { return m_params.direction != u"horizontal"; }
    double gap() const { return m_params.gap; }
    double speed() const { return m_params.speed; }
    double extent() const { return m_extent; }
    // Line height 1.5 puts the extra leading under each line; this much down splits it evenly.
    double leadingShift() const;
    int periodMs() const { return m_periodMs; }
    bool running() const { return m_running; }

    // From the view, after each layout: the length of one copy along the scrolling axis.
    Q_INVOKABLE void measured(double extent);

    // (extent + gap) / speed seconds in whole milliseconds; none for a speed of 0 or less or no length.
    static std::optional<int> periodFor(double extent, double gap, double speed);

Q_SIGNALS:
    void contentChanged();
    void extentChanged();
    void runningChanged();

private:
    void start();

    Params m_params;
    double m_extent = 0;
    int m_periodMs = 0;
    bool m_running = false;
};
