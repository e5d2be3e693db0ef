#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Which view shows an assignment, and under which key: the same key keeps a running view through a
// rebuild, a new one starts it over.
struct DispatchedView {
    // The registry type of the view ("web_page", "playlist", "schedule", "template", "qms-hall-screen",
    // "qms-desk-screen", "plesko-survey", "qms-kiosk-design", "media" or "widget").
    QString view;
    QString key;
    // What the dispatcher worked out for the view: the hall's design, the desk's design per state.
    nlohmann::ordered_json detail = nlohmann::ordered_json::object();
    // Shown in the full crop: the view gets exactly the screen's box, clipped, and nothing while the
    // box has no area.
    bool cropped = false;
};

// The text form of an identifier in a key; "null" when it is absent.
QString keyText(const nlohmann::ordered_json &object, const char *key);

// The design list of a queue screen's content, keys "active", "idle" and one per desk state
// ("available", "serving", "idle"); none without designs.
std::optional<nlohmann::ordered_json> deskDesigns(const nlohmann::ordered_json &content);
const nlohmann::ordered_json *designById(const nlohmann::ordered_json &designs, const nlohmann::ordered_json &id);
const nlohmann::ordered_json *designByState(const nlohmann::ordered_json &designs, const QString &state);

// Widget types whose views sit in the full crop.
bool widgetIsCropped(const QString &widgetType);

// `generation` tells assignments apart where the view has no key of its own (the web page).
DispatchedView dispatchContent(const QString &objectType, const nlohmann::ordered_json &object, int generation);

// Proof of play pauses while a queue screen or kiosk is assigned.
bool trackingDisabledFor(const QString &trackingType);
