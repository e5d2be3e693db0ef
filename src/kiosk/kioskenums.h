#pragma once

#include <QString>

namespace kiosk {

// The logo address that names the built-in wordmark, and the raster copy of it among our assets.
inline const QString kBuiltInWordmark = QStringLiteral("/assets/Ombrel-wordmark.svg");
inline const QString kBuiltInWordmarkAsset = QStringLiteral("images/Ombrel.png");

// The visitor's steps, in flow order: the step machine compares them by position.
// The footer buttons the screens hand back.
enum class FooterKind { back, startAgain, booking };

enum class KioskStep { welcome, priority, services, requiredData, review, ticket, booking };

// What a hub event asks of the kiosk.
enum class KioskLiveAction { reload, joined, notSetUp, backInService };

// The built-in stroke icons (24 x 24 view box).
enum class KioskIcon {
    arrowLeft,
    arrowRight,
    chevronRight,
    chevronDown,
    rotateCcw,
    calendarCheck,
    calendarDays,
    globe,
    check,
    pencil,
    deleteIcon,
    fileUp,
    fileText,
    plus,
    minus,
    clock,
    arrowBigUp,
    layers,
};

// The member's name as the configuration writes it ("requiredData", "hiddenSteps" entries, "steps.<name>").
QString stepName(KioskStep step);
// "KioskStep.welcome", "KioskLiveAction.reload", "KioskIcon.delete".
QString toText(KioskStep step);
QString toText(KioskLiveAction action);
QString toText(KioskIcon icon);
QString iconName(KioskIcon icon);
// The icon's SVG child elements (paths, the rect, the circle), without the surrounding svg element.
QString iconMarkup(KioskIcon icon);

} // namespace kiosk
