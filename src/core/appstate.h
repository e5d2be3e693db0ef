#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/screentype.h"

// What the server link learns at registration, held for the whole process and mirrored into the
// identity store (IdentityManager::instance()) so that it survives a restart. All on the UI event loop.
class AppState {
public:
    static ScreenType screenType();
    // Sent as "X-Device-Key"; a secret, never logged.
    static QString deviceApiKey();
    static std::optional<QString> appKey();

    // Restores the three values from the identity store.
    static void initialize();
    // Sets the key, then stores it. False when the store could not write it.
    static bool updateDeviceApiKey(const QString &key);
    // Both may be any value; null is absent. Stores the screen type (removed for the default)
    // and the app key (removed when absent). False when a write failed; later writes are skipped.
    static bool updateScreenType(const nlohmann::ordered_json &type, const nlohmann::ordered_json &appKey);

    // Back to the process-start values: defaultScreen, empty key, no app key.
    static void resetForTests();
};
