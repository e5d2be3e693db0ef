/*
 * Holds the screen type, device key and app key in one process-wide record and copies them to and
 * from the identity store. initialize fills the record from the store; the update methods change
 * memory first and write to the store afterwards. Screen types arrive as names or digits in any
 * letter case and are stored under one capitalised name, which the same parser reads back.
 */
#include "core/appstate.h"

#include "base/jsontext.h"
#include "core/identitymanager.h"

ScreenType parseScreenType(const std::optional<QString> &text)
{
    if (!text)
        return ScreenType::defaultScreen;
    // " Desk " and "1" both give desk; unknown text falls through to defaultScreen.
    const QString normalised = text->trimmed().toLower();
    if (normalised == QLatin1String("hall") || normalised == QLatin1String("0"))
        return ScreenType::hall;
    if (normalised == QLatin1String("desk") || normalised == QLatin1String("1"))
        return ScreenType::desk;
    if (normalised == QLatin1String("kiosk") || normalised == QLatin1String("2"))
        return ScreenType::kiosk;
    return ScreenType::defaultScreen;
}

ScreenType parseScreenType(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return ScreenType::defaultScreen;
    // The text form lets a JSON number match the digit names: 2 becomes "2", hence kiosk.
    return parseScreenType(std::optional<QString>(textForm(value)));
}

std::optional<QString> screenTypeStoredForm(ScreenType type)
{
    switch (type) {
    case ScreenType::hall:
        return QStringLiteral("Hall");
    case ScreenType::desk:
        return QStringLiteral("Desk");
    case ScreenType::kiosk:
        return QStringLiteral("Kiosk");
    case ScreenType::defaultScreen:
        break;
    }
    // The default has no stored name; the absent value tells the store to remove its entry.
    return std::nullopt;
}

QString screenTypeName(ScreenType type)
{
    switch (type) {
    case ScreenType::hall:
        return QStringLiteral("hall");
    case ScreenType::desk:
        return QStringLiteral("desk");
    case ScreenType::kiosk:
        return QStringLiteral("kiosk");
    case ScreenType::defaultScreen:
        break;
    }
    return QStringLiteral("defaultScreen");
}

namespace {

struct State {
    ScreenType screenType = ScreenType::defaultScreen;
    QString deviceApiKey;
    std::optional<QString> appKey;
};

State &state()
{
    // Created on first use, so it does not depend on the initialisation order of other statics.
    static State s;
    return s;
}

IdentityManager &identity()
{
    return IdentityManager::instance();
}

} // namespace

ScreenType AppState::screenType()
{
    return state().screenType;
}

QString AppState::deviceApiKey()
{
    return state().deviceApiKey;
}

std::optional<QString> AppState::appKey()
{
    return state().appKey;
}

void AppState::initialize()
{
    IdentityManager &store = identity();
    // A missing device key becomes empty text, while a missing app key stays absent.
    state().deviceApiKey = store.getDeviceApiKey().value_or(QString());
    state().screenType = parseScreenType(store.get_ScreenType());
    state().appKey = store.get_AppKey();
}

bool AppState::updateDeviceApiKey(const QString &key)
{
    // Memory changes first, so the new key is in force for this run even when the write fails.
    state().deviceApiKey = key;
    return identity().saveDeviceApiKey(key);
}

bool AppState::updateScreenType(const nlohmann::ordered_json &type, const nlohmann::ordered_json &appKey)
{
    state().screenType = parseScreenType(type);
    std::optional<QString> key;
    if (!appKey.is_null()) {
        // Text of blanks only counts as no app key.
        const QString trimmed = textForm(appKey).trimmed();
        if (!trimmed.isEmpty())
            key = trimmed;
    }
    state().appKey = key;

    IdentityManager &store = identity();
    // Both values are already set in memory here, so a false result means only that the store may
    // lag behind.
    if (!store.save_ScreenType(screenTypeStoredForm(state().screenType)))
        return false;
    return store.save_AppKey(state().appKey);
}

void AppState::resetForTests()
{
    // Only memory is reset; the identity store keeps its entries, and initialize would bring them
    // back.
    State &s = state();
    s.screenType = ScreenType::defaultScreen;
    s.deviceApiKey.clear();
    s.appKey.reset();
}
