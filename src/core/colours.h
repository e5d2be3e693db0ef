#pragma once

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Colours that designs and widget layouts send as text. Widget settings were written for the hex
// reader (RRGGBB or RRGGBBAA, alpha last, "#" optional), but designers also send "#fff", "red" or
// "rgba(…)"; none of them may break the widget, so every form is read and anything else is the
// caller's fallback.

// The hex reader's forms first, then short hex, "rgb(…)"/"rgba(…)", "transparent" and the CSS
// colour names; none for anything else.
std::optional<QColor> readColourText(const QString &text);

// A colour setting: absent or null gives the fallback quietly; a value that does not read gives the
// fallback and a level-2 log line naming `what` and the value.
QColor readColour(const nlohmann::ordered_json &value, const QColor &fallback, const QString &what);
