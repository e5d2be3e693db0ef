/*
 * Answers what the kiosk needs to know about a language code (its name, short label and direction)
 * and picks texts, font families and font weights. Direction and font depend on primarySubtag(),
 * so "ar-EG" is treated as "ar", whereas names, labels and texts are looked up by the code exactly
 * as given. For fonts, familyFor() reads the design and lets bundledFamily() replace a family that
 * is not carried; cssWeight() chooses from the same carriedWeights() lists. No function changes
 * any shared state.
 */
#include "kiosk/kiosklanguages.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <optional>

#include "kiosk/kioskdesign.h"

namespace kiosk {

namespace {

// Both pointers refer to string literals, which last as long as the program, so the tables can be
// constants and a QString is built only for a match.
struct Name {
    const char16_t *code;
    const char16_t *name;
};

// Looked up first: the names the kiosk showed before the full table, which win where both hold a code.
constexpr Name kFirstNames[] = {
    {u"en", u"English"},  {u"ar", u"العربية"},    {u"fr", u"français"}, {u"de", u"Deutsch"}, {u"es", u"español"},
    {u"it", u"italiano"}, {u"pt", u"português"},  {u"tr", u"Türkçe"},   {u"ru", u"русский"}, {u"he", u"עברית"},
    {u"fa", u"فارسی"},    {u"ur", u"اردو"},       {u"zh", u"中文"},     {u"ja", u"日本語"},  {u"ko", u"한국어"},
    {u"hi", u"हिन्दी"},    {u"nl", u"Nederlands"},
};

// Every two-letter language code with the language's own name.
constexpr Name kNativeNames[] = {
    {u"aa", u"Afaraf"},
    {u"ab", u"аҧсуа бызшәа"},
    {u"ae", u"avesta"},
    {u"af", u"Afrikaans"},
    {u"ak", u"Akan"},
    {u"am", u"አማርኛ"},
    {u"an", u"aragonés"},
    {u"ar", u"العربية"},
    {u"as", u"অসমীয়া"},
    {u"av", u"авар мацӀ"},
    {u"ay", u"aymar aru"},
    {u"az", u"azərbaycan"},
    {u"ba", u"башҡорт теле"},
    {u"be", u"беларуская"},
    {u"bg", u"български"},
    {u"bi", u"Bislama"},
    {u"bm", u"bamanakan"},
    {u"bn", u"বাংলা"},
    {u"bo", u"བོད་སྐད་"},
    {u"br", u"brezhoneg"},
    {u"bs", u"bosanski"},
    {u"ca", u"català"},
    {u"ce", u"нохчийн"},
    {u"ch", u"Chamoru"},
    {u"co", u"corsu"},
    {u"cr", u"ᓀᐦᐃᔭᐍᐏᐣ"},
    {u"cs", u"čeština"},
    {u"cu", u"ѩзыкъ словѣньскъ"},
    {u"cv", u"чӑваш"},
    {u"cy", u"Cymraeg"},
    {u"da", u"dansk"},
    {u"de", u"Deutsch"},
    {u"dv", u"ދިވެހި"},
    {u"dz", u"རྫོང་ཁ"},
    {u"ee", u"Eʋegbe"},
    {u"el", u"Ελληνικά"},
    {u"en", u"English"},
    {u"eo", u"esperanto"},
    {u"es", u"Español"},
    {u"et", u"eesti"},
    {u"eu", u"euskara"},
    {u"fa", u"فارسی"},
    {u"ff", u"Pulaar"},
    {u"fi", u"suomi"},
    {u"fj", u"vosa Vakaviti"},
    {u"fo", u"føroyskt"},
    {u"fr", u"Français"},
    {u"fy", u"Frysk"},
    {u"ga", u"Gaeilge"},
    {u"gd", u"Gàidhlig"},
    {u"gl", u"galego"},
    {u"gn", u"Avañe'ẽ"},
    {u"gu", u"ગુજરાતી"},
    {u"gv", u"Gaelg"},
    {u"ha", u"Hausa"},
    {u"he", u"עברית"},
    {u"hi", u"हिन्दी"},
    {u"ho", u"Hiri Motu"},
    {u"hr", u"hrvatski"},
    {u"ht", u"créole haïtien"},
    {u"hu", u"magyar"},
    {u"hy", u"հայերեն"},
    {u"hz", u"Otjiherero"},
    {u"ia", u"interlingua"},
    {u"id", u"Bahasa Indonesia"},
    {u"ie", u"Interlingue"},
    {u"ig", u"Igbo"},
    {u"ii", u"ꆈꌠꉙ"},
    {u"ik", u"Iñupiaq"},
    {u"io", u"Ido"},
    {u"is", u"íslenska"},
    {u"it", u"Italiano"},
    {u"iu", u"ᐃᓄᒃᑎᑐᑦ"},
    {u"ja", u"日本語"},
    {u"jv", u"Jawa"},
    {u"ka", u"ქართული"},
    {u"kg", u"Kikongo"},
    {u"ki", u"Gĩkũyũ"},
    {u"kj", u"Kuanyama"},
    {u"kk", u"қазақ тілі"},
    {u"kl", u"kalaallisut"},
    {u"km", u"ខ្មែរ"},
    {u"kn", u"ಕನ್ನಡ"},
    {u"ko", u"한국어"},
    {u"kr", u"Kanuri"},
    {u"ks", u"کٲشُر"},
    {u"ku", u"Kurdî"},
    {u"kv", u"коми кыв"},
    {u"kw", u"kernewek"},
    {u"ky", u"кыргызча"},
    {u"la", u"latine"},
    {u"lb", u"Lëtzebuergesch"},
    {u"lg", u"Luganda"},
    {u"li", u"Limburgs"},
    {u"ln", u"lingála"},
    {u"lo", u"ລາວ"},
    {u"lt", u"lietuvių"},
    {u"lu", u"Tshiluba"},
    {u"lv", u"latviešu"},
    {u"mg", u"Malagasy"},
    {u"mh", u"Kajin M̧ajeļ"},
    {u"mi", u"Māori"},
    {u"mk", u"македонски"},
    {u"ml", u"മലയാളം"},
    {u"mn", u"монгол"},
    {u"mr", u"मराठी"},
    {u"ms", u"Bahasa Melayu"},
    {u"mt", u"Malti"},
    {u"my", u"မြန်မာ"},
    {u"na", u"Dorerin Naoero"},
    {u"nb", u"norsk bokmål"},
    {u"nd", u"isiNdebele"},
    {u"ne", u"नेपाली"},
    {u"ng", u"Owambo"},
    {u"nl", u"Nederlands"},
    {u"nn", u"norsk nynorsk"},
    {u"no", u"norsk"},
    {u"nr", u"isiNdebele"},
    {u"nv", u"Diné bizaad"},
    {u"ny", u"chiCheŵa"},
    {u"oc", u"occitan"},
    {u"oj", u"ᐊᓂᔑᓈᐯᒧᐎᓐ"},
    {u"om", u"Oromoo"},
    {u"or", u"ଓଡ଼ିଆ"},
    {u"os", u"ирон"},
    {u"pa", u"ਪੰਜਾਬੀ"},
    {u"pi", u"पाऴि"},
    {u"pl", u"polski"},
    {u"ps", u"پښتو"},
    {u"pt", u"Português"},
    {u"qu", u"Runasimi"},
    {u"rm", u"rumantsch"},
    {u"rn", u"Ikirundi"},
    {u"ro", u"română"},
    {u"ru", u"Русский"},
    {u"rw", u"Kinyarwanda"},
    {u"sa", u"संस्कृत भाषा"},
    {u"sc", u"sardu"},
    {u"sd", u"सिन्धी"},
    {u"se", u"davvisámegiella"},
    {u"sg", u"Sängö"},
    {u"si", u"සිංහල"},
    {u"sk", u"slovenčina"},
    {u"sl", u"slovenščina"},
    {u"sm", u"gagana faʻa Samoa"},
    {u"sn", u"chiShona"},
    {u"so", u"Soomaali"},
    {u"sq", u"shqip"},
    {u"sr", u"српски"},
    {u"ss", u"SiSwati"},
    {u"st", u"Sesotho"},
    {u"su", u"Basa Sunda"},
    {u"sv", u"svenska"},
    {u"sw", u"Kiswahili"},
    {u"ta", u"தமிழ்"},
    {u"te", u"తెలుగు"},
    {u"tg", u"тоҷикӣ"},
    {u"th", u"ไทย"},
    {u"ti", u"ትግርኛ"},
    {u"tk", u"türkmen dili"},
    {u"tl", u"Wikang Tagalog"},
    {u"tn", u"Setswana"},
    {u"to", u"lea fakatonga"},
    {u"tr", u"Türkçe"},
    {u"ts", u"Xitsonga"},
    {u"tt", u"татар"},
    {u"tw", u"Twi"},
    {u"ty", u"Reo Tahiti"},
    {u"ug", u"ئۇيغۇرچە"},
    {u"uk", u"українська"},
    {u"ur", u"اردو"},
    {u"uz", u"o‘zbek"},
    {u"ve", u"Tshivenḓa"},
    {u"vi", u"Tiếng Việt"},
    {u"vo", u"Volapük"},
    {u"wa", u"walon"},
    {u"wo", u"Wollof"},
    {u"xh", u"isiXhosa"},
    {u"yi", u"ייִדיש"},
    {u"yo", u"Èdè Yorùbá"},
    {u"za", u"Saɯ cueŋƅ"},
    {u"zh", u"中文"},
    {u"zu", u"isiZulu"},
};

// For codes whose capital letters are not what the label should show. A code missing here, such as
// "de", is labelled "DE" by languageCodeLabel().
constexpr Name kShortLabels[] = {
    {u"ar", u"عربي"},   {u"fa", u"فارسی"}, {u"ur", u"اردو"},   {u"ps", u"پښتو"},   {u"ku", u"کوردی"}, {u"sd", u"سنڌي"},
    {u"ug", u"ئۇيغۇر"}, {u"zh", u"中文"},  {u"ja", u"日本語"}, {u"ko", u"한국어"}, {u"he", u"עב"},
};

// Scans in table order and compares exactly, so "AR" and "ar-EG" do not find "ar". The size N is
// deduced from the array, so entries can be added without keeping a count.
template <std::size_t N> std::optional<QString> lookUp(const Name (&table)[N], const QString &code)
{
    for (const Name &entry : table)
        if (code == QStringView(entry.code))
            return QString::fromUtf16(entry.name);
    return std::nullopt;
}

} // namespace

QString primarySubtag(const QString &code)
{
    qsizetype end = code.size();
    // The earliest separator of either kind ends the subtag: in "zh_Hant-TW" the underscore at 2
    // beats the hyphen at 7, which gives "zh". Without a separator the whole code is used.
    for (const QChar separator : {QLatin1Char('-'), QLatin1Char('_')}) {
        const qsizetype at = code.indexOf(separator);
        if (at >= 0)
            end = std::min(end, at);
    }
    return code.left(end).toLower();
}

bool isArabicScript(const QString &code)
{
    // familyFor() picks its font by this list too, so a code added here changes both the direction
    // and the font of that language.
    static const QStringList arabic = {QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ur"),
                                       QStringLiteral("ps"), QStringLiteral("ku"), QStringLiteral("sd"),
                                       QStringLiteral("ug")};
    return arabic.contains(primarySubtag(code));
}

Qt::LayoutDirection dirOf(const QString &code)
{
    const QString primary = primarySubtag(code);
    // These three run right to left without being in the Arabic list, so familyFor() still gives
    // them the design's left-to-right family.
    const bool rtl = isArabicScript(code) || primary == QLatin1String("he") || primary == QLatin1String("yi") ||
                     primary == QLatin1String("dv");
    return rtl ? Qt::RightToLeft : Qt::LeftToRight;
}

// The first character inside one of the ranges decides. Digits, blanks, punctuation and letters of
// other scripts are passed over, so "12 שלום" is right to left while "123" gives the fallback.
Qt::LayoutDirection plainDir(const QString &text, Qt::LayoutDirection fallback)
{
    for (const char32_t c : text.toUcs4()) {
        // From the Hebrew block through the Arabic ones, then the presentation forms of both
        // scripts.
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFC))
            return Qt::RightToLeft;
        // Latin with its accented letters, Greek and Cyrillic.
        if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0x00C0 && c <= 0x024F) ||
            (c >= 0x0370 && c <= 0x03FF) || (c >= 0x0400 && c <= 0x04FF))
            return Qt::LeftToRight;
    }
    return fallback;
}

QString languageName(const QString &code)
{
    // The order matters where the tables differ: "fr" gives "français" from the first, although
    // the second has "Français". A code in neither, such as "de-AT", comes back as "DE-AT".
    if (auto name = lookUp(kFirstNames, code))
        return *name;
    if (auto name = lookUp(kNativeNames, code))
        return *name;
    return code.toUpper();
}

QString languageCodeLabel(const QString &code)
{
    return lookUp(kShortLabels, code).value_or(code.toUpper());
}

QString kioskText(const OrderedJson &value, const QString &language, const QString &fallbackLanguage)
{
    // A plain string serves every language and is returned with its blanks, whereas texts from a
    // map are trimmed.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (!value.is_object())
        return {};
    // Only these two languages are tried, in this order; a text in a third one is not used.
    for (const QString &code : {language, fallbackLanguage}) {
        const auto it = value.find(code.toStdString());
        if (it == value.end() || it->is_null())
            continue;
        const QString text = textForm(*it).trimmed();
        // A blank entry counts as missing: {"fr": " ", "en": "Hello"} asked for "fr" with fallback
        // "en" gives "Hello".
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Each list must be in ascending order, because cssWeight() takes the first match from either end
// as the smallest or greatest. An empty list means that the family is not carried, which is how
// bundledFamily() recognises one to replace. The names must match exactly, including case.
QList<int> carriedWeights(const QString &family)
{
    if (family == QLatin1String("Inter"))
        return {400, 500, 600, 700, 900};
    if (family == QLatin1String("Noto Sans Arabic"))
        return {400, 700, 900};
    if (family == QLatin1String("Arimo") || family == QLatin1String("Tinos") || family == QLatin1String("Cousine"))
        return {400, 700};
    return {};
}

QString bundledFamily(const QString &family, bool arabic)
{
    if (!carriedWeights(family).isEmpty())
        return family;
    return arabic ? QStringLiteral("Noto Sans Arabic") : QStringLiteral("Inter");
}

QString familyFor(const OrderedJson &design, const QString &language)
{
    const bool arabic = isArabicScript(language);
    const OrderedJson value =
        jget(design, arabic ? QStringLiteral("font.rtl.family") : QStringLiteral("font.ltr.family"));
    QString family;
    // Only null or a missing path takes the default. The Arabic default has no entry in
    // carriedWeights(), so bundledFamily() turns it into "Noto Sans Arabic".
    if (value.is_null())
        family = arabic ? QStringLiteral("IBM Plex Sans Arabic") : QStringLiteral("Inter");
    else
        family = textForm(value);
    return bundledFamily(family, arabic);
}

// Follows the CSS rules for choosing the nearest weight when the wanted one is absent. The
// direction of the search depends on the wanted weight, and each later search runs only if the
// earlier ones found nothing.
int cssWeight(const QString &family, int weight)
{
    QList<int> available = carriedWeights(family);
    // A family without a list is taken to have these four, so the searches below never run on an
    // empty list.
    if (available.isEmpty())
        available = {400, 500, 600, 700};
    std::optional<int> found;
    const auto smallestIn = [&](int from, int to) -> std::optional<int> {
        for (const int w : available)
            if (w >= from && w <= to)
                return w;
        return std::nullopt;
    };
    // Walks the ascending list backwards, so the first hit is the greatest weight in the range.
    const auto greatestIn = [&](int from, int to) -> std::optional<int> {
        for (auto it = available.crbegin(); it != available.crend(); ++it)
            if (*it >= from && *it <= to)
                return *it;
        return std::nullopt;
    };
    constexpr int kLowest = std::numeric_limits<int>::min();
    constexpr int kHighest = std::numeric_limits<int>::max();
    if (available.contains(weight)) {
        found = weight;
    } else if (weight >= 400 && weight <= 500) {
        // From 400 to 500 the search goes up to 500, then down, and only then above 500. With
        // {400, 700} a wanted 500 gives 400, not 700.
        found = smallestIn(weight, 500);
        if (!found)
            found = greatestIn(kLowest, weight - 1);
        if (!found)
            found = smallestIn(501, kHighest);
    } else if (weight > 500) {
        // Above 500 heavier weights come first: with {400, 700} a wanted 600 gives 700. Past the
        // heaviest it turns back, so 950 with "Inter" gives 900.
        found = smallestIn(weight, kHighest);
        if (!found)
            found = greatestIn(kLowest, weight - 1);
    } else {
        // Below 400 lighter weights come first. The lists here start at 400, so a wanted 300 finds
        // none and moves up to 400.
        found = greatestIn(kLowest, weight);
        if (!found)
            found = smallestIn(weight + 1, kHighest);
    }
    // The weights listed here are whole hundreds from 100 to 900 and pass unchanged. The integer
    // division would round any other down, 350 to 300.
    return std::clamp(found.value_or(400) / 100 * 100, 100, 900);
}

} // namespace kiosk
