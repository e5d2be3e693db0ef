/*
 * Reads a survey text's translations from JSON and picks the one to show for a language. Finding a
 * code and testing for blankness are separate steps that the choosing method combines, so a blank
 * translation is passed over like an absent one. The fall-back language is one value shared by the
 * whole process.
 */
#include "survey/localizedtext.h"

#include "survey/surveyjson.h"

namespace {

std::optional<QString> &fallbackStore()
{
    static std::optional<QString> language;
    return language;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

LocalizedText LocalizedText::fromJson(const nlohmann::ordered_json &value)
{
    LocalizedText out;
    if (!value.is_object())
        return out;
    for (const auto &[code, text] : value.items())
        out.texts.emplace_back(QString::fromStdString(code), surveyjson::textOf(text));
    return out;
}

std::optional<QString> LocalizedText::textFor(const QString &language) const
{
    for (const auto &[code, text] : texts) {
        if (code == language)
            return text;
    }
    return std::nullopt;
}

bool LocalizedText::hasText() const
{
    for (const auto &entry : texts) {
        if (!isBlank(entry.second))
            return true;
    }
    return false;
}

// With "de" asked for but blank, "fr" holding "Bonjour" and no fall-back language set, "de" is
// passed over, "en" is absent, and the last loop returns "Bonjour".
QString LocalizedText::of(const QString &language) const
{
    std::vector<QString> candidates{language};
    if (const auto fallback = fallbackLanguage())
        candidates.push_back(*fallback);
    candidates.push_back(QStringLiteral("en"));
    for (const QString &code : candidates) {
        const auto text = textFor(code);
        if (text && !isBlank(*text))
            return *text;
    }
    for (const auto &entry : texts) {
        if (!isBlank(entry.second))
            return entry.second;
    }
    return QString();
}

std::optional<QString> LocalizedText::fallbackLanguage()
{
    return fallbackStore();
}

void LocalizedText::setFallbackLanguage(const std::optional<QString> &language)
{
    fallbackStore() = language;
}
