#pragma once

#include <QColor>
#include <QString>
#include <QTextLayout>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "kiosk/kiosktextfit.h"
#include "kioskscreens/kioskpainteditem.h"

namespace kioskscreens {

class KTextInk;

// A kiosk text laid out with QTextLayout: plain text only, letter spacing, an optional strut that forces
// every line to the style's line height, figures in cells of the widest digit, and, with a line limit and
// a width, shrinking until it fits (down to 40 %). Overflowing text is never cut or ended with dots.
class KTextItem : public KioskPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(KText)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY changed)
    Q_PROPERTY(qreal size READ fontSize WRITE setFontSize NOTIFY changed)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY changed)
    Q_PROPERTY(qreal letterSpacing READ letterSpacing WRITE setLetterSpacing NOTIFY changed)
    Q_PROPERTY(bool tabular READ tabular WRITE setTabular NOTIFY changed)
    // 0: no line limit and no fitting.
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY changed)
    // The width the text may take; not finite or not positive: unbounded (no wrapping, no fitting).
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
    Q_PROPERTY(Align align READ align WRITE setAlign NOTIFY changed)
    // Auto: the first strong character of the text, else the surrounding direction (`mirrored`).
    Q_PROPERTY(Direction direction READ direction WRITE setDirection NOTIFY changed)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY changed)
    Q_PROPERTY(bool strut READ strut WRITE setStrut NOTIFY changed)
    Q_PROPERTY(qreal fittedSize READ fittedSize NOTIFY laidOut)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY laidOut)
public:
    enum class Align { Start, Center, End };
    Q_ENUM(Align)
    enum class Direction { Auto, LeftToRight, RightToLeft };
    Q_ENUM(Direction)

    explicit KTextItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString family() const { return m_style.family; }
    void setFamily(const QString &family);
    qreal fontSize() const { return m_style.size; }
    void setFontSize(qreal size);
    int weight() const { return m_style.weight; }
    void setWeight(int weight);
    QColor color() const { return m_style.color; }
    void setColor(const QColor &color);
    qreal lineHeight() const { return m_style.lineHeight; }
    void setLineHeight(qreal lineHeight);
    qreal letterSpacing() const { return m_style.letterSpacing; }
    void setLetterSpacing(qreal spacing);
    bool tabular() const { return m_style.tabular; }
    void setTabular(bool tabular);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    Align align() const { return m_align; }
    void setAlign(Align align);
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    bool strut() const { return m_strut; }
    void setStrut(bool strut);

    void setStyle(const kiosk::KioskTextStyle &style);
    const kiosk::KioskTextStyle &style() const { return m_style; }
    qreal fittedSize() const { return m_fitted.size; }
    bool rightToLeft() const { return m_rtl; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();
    void laidOut();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    friend class KTextInk;
    void relayout();
    void placeInk();
    void paintText(QPainter *painter) const;

    KTextInk *m_ink = nullptr;
    QString m_text;
    kiosk::KioskTextStyle m_style;
    kiosk::KioskTextStyle m_fitted;
    int m_maxLines = 0;
    qreal m_availableWidth = qInf();
    Align m_align = Align::Start;
    Direction m_direction = Direction::Auto;
    bool m_mirrored = false;
    bool m_strut = false;
    bool m_rtl = false;
    std::unique_ptr<QTextLayout> m_layout;
};

} // namespace kioskscreens
