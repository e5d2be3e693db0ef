#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// A survey text in several languages, keyed by language code in the order the definition gave.
struct LocalizedText {
    std::vector<std::pair<QString, QString>> texts;

    // An object or null (null gives no texts); each member's value in its text form, null as "".
    static LocalizedText fromJson(const nlohmann::ordered_json &value);

    // The text for language, else for the fall-back language, else "en", else the first text that
    // is not blank; "" when there is none. Returned unchanged (not trimmed).
    QString of(const QString &language) const;
    // The text stored under exactly that code, if any.
    std::optional<QString> textFor(const QString &language) const;
    bool isEmpty() const { return texts.empty(); }
    // At least one text that is not blank.
    bool hasText() const;

    // Process-wide: the language that of() tries second. The survey shown last sets it; none
    // until the first survey starts.
    static std::optional<QString> fallbackLanguage();
    static void setFallbackLanguage(const std::optional<QString> &language);

    bool operator==(const LocalizedText &) const = default;
};
