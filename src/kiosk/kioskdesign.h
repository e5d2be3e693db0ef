#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "base/jsontext.h"

// Tolerant readers of the kiosk's design and configuration, their merging, and the adjustment that
// makes room at the foot of the canvas. A value that is absent or of the wrong kind reads as absent
// (null), and every caller applies its own default.
namespace kiosk {

// The value at a dotted path ("colors.text"), or null. Lists are never indexed.
OrderedJson jget(const OrderedJson &value, const QString &path);
// A finite number from a JSON number or from a text holding a plain decimal number (blanks around it
// allowed; "nan", "inf", hexadecimal and values beyond a double's range are not numbers).
std::optional<double> jnum(const OrderedJson &value);
// The same reading of a bare text.
std::optional<double> decimalNumber(const QString &text);
std::optional<double> jn(const OrderedJson &value, const QString &path);
// A copy of the value when it is an object, else an empty object.
OrderedJson jmap(const OrderedJson &value);
std::optional<OrderedJson> tryJsonDecode(const QString &text);
// The CSS colour of a text value, or the fallback (transparent unless given).
QColor css(const OrderedJson &value, const QColor &fallback = QColor(0, 0, 0, 0));

// "S" 0.8, "M" 1.0, "L" 1.25; anything else 1.0.
double logoScale(const OrderedJson &value);

// Objects merge member by member; anything else in `over` (a list, a scalar, null) replaces the base.
OrderedJson deepMerge(const OrderedJson &base, const OrderedJson &over);
// The default configuration alone when the screen's configuration is not an object.
OrderedJson openKioskConfig(const OrderedJson &screenConfig, const OrderedJson &defaultConfig);

// The decoded templates document: {"templates": {name: {"design": {...}}}, "defaultTemplate": name}.
class KioskTemplates {
public:
    KioskTemplates() = default;
    explicit KioskTemplates(OrderedJson document) : m_document(std::move(document)) {}

    const OrderedJson &document() const { return m_document; }
    QString defaultTemplate() const;
    // The named template's design; the default template for an unknown name or none.
    OrderedJson designFor(const std::optional<QString> &name) const;

private:
    OrderedJson m_document = OrderedJson::object();
};

// The effective design: the chosen template with the overrides merged over it, room made at the foot
// for a logo the overrides moved there, and the primary fill and secondary border filled in from the
// accent and text colours.
OrderedJson resolveDesign(const OrderedJson &designConfig, const KioskTemplates &templates);

// Footer note box: the text's inset within its box, and the box's lower edge for a given top.
double noteInsetOf(const OrderedJson &layout);
double noteBottomOf(const OrderedJson &layout, double top);
bool isAtFoot(const OrderedJson &position);
// The design's layout, moved clear of a logo that the design (but not its template) puts at the foot.
OrderedJson withRoomForLogo(const OrderedJson &design, const OrderedJson &templateDesign);
// The layout with everything at the foot lifted so that a block `need` high fits above the logo's
// bottom inset; the very same layout when nothing reaches that far.
OrderedJson withRoomAtFoot(const OrderedJson &layout, double need);

} // namespace kiosk
