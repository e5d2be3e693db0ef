#pragma once

#include <QColor>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "base/jsontext.h"
#include "kiosk/kioskenums.h"
#include "kiosk/kiosktextfit.h"

// Numbers of the kiosk frame, its heading and footer, read from the design's "layout" section with a
// default at every read.
namespace kiosk {

// A CSS-like outer shadow in canvas pixels.
struct KShadow {
    double x = 0;
    double y = 0;
    double blur = 0;
    double spread = 0;
    QColor color = QColor(0, 0, 0, 0);
    bool operator==(const KShadow &) const = default;
};

// The design's "layout.buttonShadow" entries, in order.
std::vector<KShadow> liftShadows(const OrderedJson &design);

struct RingDecoration {
    QColor color;
    double radius = 0;
    double width = 0;
};
// None when the width is not positive.
std::optional<RingDecoration> ringDecoration(const QColor &color, double radius, double width);

class FooterMetrics {
public:
    explicit FooterMetrics(const OrderedJson &metrics) : m_metrics(metrics) {}
    double height() const;
    double text() const;
    double gap() const;
    double icon() const;
    double padding() const;
    double ring() const;

private:
    double read(const char *key, double fallback) const;
    OrderedJson m_metrics;
};

class FrameMetrics {
public:
    // cornerWidths: "topStart", "topEnd", "bottomStart", "bottomEnd"; a missing key counts as 0.
    FrameMetrics(OrderedJson design, bool landscape, QMap<QString, double> cornerWidths = {});

    OrderedJson layout() const;
    double margin() const;
    double noteInset() const;
    // The heading's start and end insets, from the start and end edges of the canvas.
    std::pair<double, double> headingInsets(double titleTop) const;
    // Where the foot begins on the welcome screen or on a step screen.
    double footTop(bool welcome) const;

private:
    double corner(const char *key) const;
    OrderedJson m_design;
    bool m_landscape;
    QMap<QString, double> m_cornerWidths;
};

// Title and subtitle metrics and styles of one screen's heading.
class HeadingType {
public:
    // titleStyle: the step's "titleStyle" object; screen: the step name (ignored on the welcome screen).
    HeadingType(const OrderedJson &design, bool welcome, const OrderedJson &titleStyle, const QString &screen);

    const OrderedJson &titleLayout() const { return m_titleLayout; }
    const OrderedJson &subtitleLayout() const { return m_subtitleLayout; }
    double titleSize() const { return m_titleSize; }
    QColor titleColor() const { return m_titleColor; }
    int titleWeight() const { return m_titleWeight; }
    double gap() const { return m_gap; }
    double titleHeight() const;
    double titleTop() const;
    double subtitleHeight() const;
    double subtitleTop() const;
    bool subtitleHidden() const;

    // family: the language's family (or the one the caller chose); muted: the subtitle colour.
    HeadingText title(const QString &text, const QString &family, bool dropMaxWidth = false) const;
    HeadingText subtitle(const QString &text, const QString &family, const QColor &muted,
                         bool dropMaxWidth = false) const;

private:
    OrderedJson m_titleLayout;
    OrderedJson m_subtitleLayout;
    double m_titleSize = 100;
    QColor m_titleColor;
    int m_titleWeight = 400;
    double m_gap = 0;
};

// How one footer button is drawn.
struct FooterButtonLook {
    QString labelKey;
    KioskIcon icon = KioskIcon::arrowLeft;
    bool mirrored = false;
    bool showIcon = false;
    bool showLabel = true;
    double gap = 0; // between icon and label
    double radius = 0;
    std::optional<QColor> fill;
    double ringWidth = 0;
    std::optional<QColor> ringColor;
    double height = 76;
    double paddingX = 0;
    std::optional<double> minWidth;
    double iconSize = 27;
    double textSize = 26;
    QColor ink;
};
FooterButtonLook footerButtonLook(const OrderedJson &design, FooterKind kind);

} // namespace kiosk
