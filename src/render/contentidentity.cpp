/*
 * Finds the id and name of an assigned object by looking up the fields its type uses. A table
 * serves the types with one fixed field each, widgets and surveys have fallbacks of their own, and
 * the remaining types use "id" and "name".
 */
#include "render/contentidentity.h"

#include "base/jsontext.h"

namespace {

// An absent field stays empty here, unlike in keyText, where it becomes the text "null".
std::optional<QString> textOf(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    return textForm(object.at(key));
}

// The second key is read only when the first is absent; a first key that is present wins even if
// its value is null.
std::optional<QString> firstOf(const nlohmann::ordered_json &object, const char *key, const char *otherKey)
{
    std::optional<QString> value = textOf(object, key);
    return value ? value : textOf(object, otherKey);
}

} // namespace

ContentIdentity contentIdentity(const QString &objectType, const nlohmann::ordered_json &object)
{
    struct Keys {
        const char *type;
        const char *id;
        const char *name;
    };
    static constexpr Keys kKeys[] = {
        {"media", "mediaId", "name"},
        {"web_page", "webPageId", "name"},
        {"playlist", "playlistId", "name"},
        {"template", "templateId", "templateName"},
        {"qms-hall-screen", "contentId", "displayName"},
        {"qms-desk-screen", "contentId", "displayName"},
        {"schedule", "scheduleId", "name"},
    };
    for (const Keys &keys : kKeys) {
        if (objectType == QLatin1String(keys.type))
            return {textOf(object, keys.id), textOf(object, keys.name)};
    }
    if (objectType == QLatin1String("widget"))
        return {firstOf(object, "publishedRefId", "widgetId"), textOf(object, "name")};
    if (objectType == QLatin1String("plesko-survey")) {
        // The survey map inside the content names it; older objects carry the id and name at the top.
        const nlohmann::ordered_json survey = readObject(readObject(object, "content"), "survey");
        std::optional<QString> id = textOf(survey, "id");
        std::optional<QString> name = textOf(survey, "name");
        // Id and name fall back separately: a survey map with an id but no name keeps its id and
        // takes "displayName" from the top.
        return {id ? id : textOf(object, "surveyId"), name ? name : textOf(object, "displayName")};
    }
    return {textOf(object, "id"), textOf(object, "name")};
}

QString mediaContentType(const QString &objectType, const nlohmann::ordered_json &object)
{
    if (objectType != QLatin1String("media"))
        return QString();
    return readString(object, "contentType");
}
