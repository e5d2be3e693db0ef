#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// What the server made of this screen. The numeric codes the server may send (0 hall, 1 desk,
// 2 kiosk) are not the members' positions.
enum class ScreenType { defaultScreen, hall, desk, kiosk };

// Any value: its text form, trimmed and lower-cased, is "hall"/"0", "desk"/"1" or "kiosk"/"2";
// anything else, and null (absent), is defaultScreen.
ScreenType parseScreenType(const nlohmann::ordered_json &value);
ScreenType parseScreenType(const std::optional<QString> &text);

// The preference form: "Hall", "Desk", "Kiosk"; absent for defaultScreen (the key is removed).
std::optional<QString> screenTypeStoredForm(ScreenType type);

// The member's name, for log lines.
QString screenTypeName(ScreenType type);
