/*
 * Maps the kiosk's enumerations to their texts and its icons to SVG fragments. Step names come
 * from stepName, which the prefixed toText form reuses, and icon names come from a table indexed
 * by the enumerator's position. Icon drawings are put together from path data by one small helper,
 * plus a rectangle and a circle that several icons share. A value outside the enumerators gives an
 * empty name or fragment, and the prefixed step and icon texts then hold the prefix alone.
 */
#include "kiosk/kioskenums.h"

#include <QStringList>

namespace kiosk {

namespace {

// The calendar sheet, shared by calendarCheck and calendarDays.
const char *const kRect = "<rect width=\"18\" height=\"18\" x=\"3\" y=\"4\" rx=\"2\"/>";
// Spans 2 to 22 on both axes of the 24 x 24 box; globe and clock build on it.
const char *const kCircle = "<circle cx=\"12\" cy=\"12\" r=\"10\"/>";

// Wraps each entry in its own element: {"M5 12h14"} gives <path d="M5 12h14"/>. The data goes in
// unescaped and is read as Latin-1, so it must hold no quotes, ampersands or angle brackets.
QString paths(std::initializer_list<const char *> ds)
{
    QString out;
    for (const char *d : ds)
        out += QStringLiteral("<path d=\"%1\"/>").arg(QLatin1String(d));
    return out;
}

} // namespace

QString stepName(KioskStep step)
{
    // There is no default case, so a compiler that checks enum switches can point out a step added
    // without a name.
    switch (step) {
    case KioskStep::welcome:
        return QStringLiteral("welcome");
    case KioskStep::priority:
        return QStringLiteral("priority");
    case KioskStep::services:
        return QStringLiteral("services");
    case KioskStep::requiredData:
        return QStringLiteral("requiredData");
    case KioskStep::review:
        return QStringLiteral("review");
    case KioskStep::ticket:
        return QStringLiteral("ticket");
    case KioskStep::booking:
        return QStringLiteral("booking");
    }
    return {};
}

QString toText(KioskStep step)
{
    return QStringLiteral("KioskStep.") + stepName(step);
}

QString toText(KioskLiveAction action)
{
    switch (action) {
    case KioskLiveAction::reload:
        return QStringLiteral("KioskLiveAction.reload");
    case KioskLiveAction::joined:
        return QStringLiteral("KioskLiveAction.joined");
    case KioskLiveAction::notSetUp:
        return QStringLiteral("KioskLiveAction.notSetUp");
    case KioskLiveAction::backInService:
        return QStringLiteral("KioskLiveAction.backInService");
    }
    return {};
}

QString iconName(KioskIcon icon)
{
    // The order must match KioskIcon exactly, because the enumerator's value is the index.
    // deleteIcon is value 10 and finds "delete", a word C++ reserves and so cannot have as an
    // enumerator. An icon inserted in one place only would shift the names after it.
    static const QStringList names = {
        QStringLiteral("arrowLeft"),    QStringLiteral("arrowRight"), QStringLiteral("chevronRight"),
        QStringLiteral("chevronDown"),  QStringLiteral("rotateCcw"),  QStringLiteral("calendarCheck"),
        QStringLiteral("calendarDays"), QStringLiteral("globe"),      QStringLiteral("check"),
        QStringLiteral("pencil"),       QStringLiteral("delete"),     QStringLiteral("fileUp"),
        QStringLiteral("fileText"),     QStringLiteral("plus"),       QStringLiteral("minus"),
        QStringLiteral("clock"),        QStringLiteral("arrowBigUp"), QStringLiteral("layers"),
    };
    // value() returns an empty string for an index out of range, where operator[] would require a
    // valid one.
    return names.value(static_cast<int>(icon));
}

QString toText(KioskIcon icon)
{
    return QStringLiteral("KioskIcon.") + iconName(icon);
}

QString iconMarkup(KioskIcon icon)
{
    switch (icon) {
    case KioskIcon::arrowLeft:
        return paths({"m12 19-7-7 7-7", "M19 12H5"});
    case KioskIcon::arrowRight:
        return paths({"M5 12h14", "m12 5 7 7-7 7"});
    case KioskIcon::chevronRight:
        return paths({"m9 18 6-6-6-6"});
    case KioskIcon::chevronDown:
        return paths({"m6 9 6 6 6-6"});
    case KioskIcon::rotateCcw:
        return paths({"M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8", "M3 3v5h5"});
    case KioskIcon::calendarCheck:
        // The pieces are joined in paint order: the two hangers, the sheet, then the header line
        // and the tick.
        return paths({"M8 2v4", "M16 2v4"}) + QLatin1String(kRect) + paths({"M3 10h18", "m9 16 2 2 4-4"});
    case KioskIcon::calendarDays:
        // Each "h.01" is a stroke of almost no length that shows as a dot under round line caps.
        // The six stand at x 8, 12 and 16 in rows 14 and 18.
        return paths({"M8 2v4", "M16 2v4"}) + QLatin1String(kRect) +
               paths({"M3 10h18", "M8 14h.01", "M12 14h.01", "M16 14h.01", "M8 18h.01", "M12 18h.01", "M16 18h.01"});
    case KioskIcon::globe:
        return QLatin1String(kCircle) + paths({"M12 2a14.5 14.5 0 0 0 0 20 14.5 14.5 0 0 0 0-20", "M2 12h20"});
    case KioskIcon::check:
        return paths({"M20 6 9 17l-5-5"});
    case KioskIcon::pencil:
        // Neighbouring literals without a comma join into one path, and a comma starts the next.
        // The space at the end of the first literal separates two numbers and must stay.
        return paths({"M21.174 6.812a1 1 0 0 0-3.986-3.987L3.842 16.174a2 2 0 0 0-.5.83l-1.321 4.352a.5.5 0 0 0 "
                      ".623.622l4.353-1.32a2 2 0 0 0 .83-.497z",
                      "m15 5 4 4"});
    case KioskIcon::deleteIcon:
        return paths({"M10 5a2 2 0 0 0-1.344.519l-6.328 5.74a1 1 0 0 0 0 1.481l6.328 5.741A2 2 0 0 0 10 19h10a2 2 0 0 "
                      "0 2-2V7a2 2 0 0 0-2-2z",
                      "m12 9 6 6", "m18 9-6 6"});
    case KioskIcon::fileUp:
        // The first two paths, the sheet and its folded corner, are the same as in fileText; a
        // change to one icon's outline needs the same change in the other.
        return paths({"M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z", "M14 2v4a2 2 0 0 0 2 2h4",
                      "M12 12v6", "m15 15-3-3-3 3"});
    case KioskIcon::fileText:
        return paths({"M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z", "M14 2v4a2 2 0 0 0 2 2h4",
                      "M10 9H8", "M16 13H8", "M16 17H8"});
    case KioskIcon::plus:
        return paths({"M5 12h14", "M12 5v14"});
    case KioskIcon::minus:
        // The horizontal bar of plus, so the two icons line up when shown side by side.
        return paths({"M5 12h14"});
    case KioskIcon::clock:
        return QLatin1String(kCircle) + paths({"M12 6v6l4 2"});
    case KioskIcon::arrowBigUp:
        return paths({"M9 18v-6H5l7-7 7 7h-4v6H9z"});
    case KioskIcon::layers:
        return paths({"m12.83 2.18a2 2 0 0 0-1.66 0L2.6 6.08a1 1 0 0 0 0 1.83l8.58 3.91a2 2 0 0 0 1.66 0l8.58-3.9a1 1 "
                      "0 0 0 0-1.83Z",
                      "m22 17.65-9.17 4.16a2 2 0 0 1-1.66 0L2 17.65", "m22 12.65-9.17 4.16a2 2 0 0 1-1.66 0L2 12.65"});
    }
    return {};
}

} // namespace kiosk
