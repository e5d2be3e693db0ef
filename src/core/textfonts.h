#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <optional>

class FontManager;

// The family a text draws with and the families to try, in order, for characters it lacks.
struct FontRecord {
    QString family;
    QStringList fallback;
    bool operator==(const FontRecord &) const = default;
    // A font for the record: the family first, then the fallbacks.
    QFont font() const;
};

// The families with each one's registered substitutes placed right after it.
QStringList withFontSubstitutes(const QStringList &names);

// The shipped families every text may name; they are never downloaded.
const QStringList &alwaysAvailableFontFamilies();

// A CSS font-family list: the primary family (none for an empty list) and the rest, quotes removed.
std::pair<std::optional<QString>, QStringList> splitFontFamily(const std::optional<QString> &fontFamily);
// Family and fallbacks for a design's font-family list; the last fallback is always the Arabic family.
FontRecord resolveTextFonts(const std::optional<QString> &fontFamily, bool hasCustomFont);
// Where the primary family of the element is loaded from; none when nothing is to be loaded.
std::optional<QString> elementFontUrl(const nlohmann::ordered_json &elementData, const FontManager &manager);
// Loads the primary family through the manager, waiting at most 10 seconds; never fails.
QCoro::Task<> downloadElementFont(nlohmann::ordered_json elementData, QString url, FontManager &manager);
// Loads what the element's fonts need, then resolves them (the text and news-ticker elements).
QCoro::Task<FontRecord> loadElementFonts(nlohmann::ordered_json elementData, FontManager &manager);

// The address of a font the player knows by name, below the "builtInFontHost" of the configuration.
std::optional<QString> builtInFontUrl(const QString &family);

// A CSS opacity: a fraction, or a percentage when above 1; clamped to 0..1, missing gives 1.
double cssOpacity(const nlohmann::ordered_json &value);
// A CSS weight rounded to the nearest of the nine weights; missing gives 400.
QFont::Weight cssFontWeight(const nlohmann::ordered_json &value);

// The element's font-family and customFontPath entries.
std::optional<QString> fontFamilyOf(const nlohmann::ordered_json &elementData);
bool hasCustomFont(const nlohmann::ordered_json &elementData);
