#include "kiosk/keyboardlayouts.h"

#include <QHash>

#include <memory>
#include <mutex>

#include "kiosk/keypress.h"
#include "kiosk/kiosklanguages.h"

namespace kiosk {

namespace {

struct Written {
    const char16_t *code;
    const char16_t *rows[6];
    const char16_t *shiftRows[5];
    bool cased;
    bool rtl;
    bool accents;
    const char16_t *punctuation;
    const char16_t *pageLabel;
};

struct Extra {
    const char16_t *code;
    const char16_t *row;
};

// Written-out layouts: code, rows, shift rows, flags, symbols-page punctuation, page label.
const Written kWritten[] = {
    {u"en", {u"q w e r t y u i o p", u"a s d f g h j k l", u"z x c v b n m"}, {}, true, false, true, u"", u"ABC"},
    {u"ar",
     {u"ض ص ث ق ف غ ع ه خ ح ج د", u"ش س ي ب ل ا ت ن م ك ط ذ", u"ئ ء ؤ ر ى ة و ز ظ أ إ آ"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ « »",
     u"أ ب ج"},
    {u"fa",
     {u"ض ص ث ق ف غ ع ه خ ح ج چ", u"ش س ی ب ل ا ت ن م ک گ", u"ظ ط ز ر ذ د پ و ژ آ ئ ء"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ « »",
     u"ا ب پ"},
    {u"ur",
     {u"ق و ع ر ت ے ء ی ہ پ ٹ ڑ", u"ا س د ف گ ح ج ک ل ڈ ھ", u"ز ش چ ط ب ن م ں", u"آ ص غ ض خ ذ ژ ث ظ ئ ؤ"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ ۔",
     u"ا ب پ"},
    {u"ps",
     {u"ض ص ث ق ف غ ع ه خ ح ج چ", u"ش س ی ب ل ا ت ن م ک ګ", u"ظ ط ز ر ذ د پ و ږ ژ", u"ټ څ ځ ډ ړ ښ ڼ ې ۍ ئ"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ « »",
     u"ا ب پ"},
    {u"ku",
     {u"ق و ە ر ت ی ئ ح ۆ پ", u"ا س د ف گ ه ژ ک ل", u"ز خ ج ڤ ب ن م", u"ڕ ڵ ێ ش چ ع غ"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ « »",
     u"ا ب پ"},
    {u"sd",
     {u"ض ص ث ق ف غ ع ه خ ح ج د", u"ش س ي ب ل ا ت ن م ڪ ط ذ", u"ئ ء ؤ ر ى ة و ز ظ أ إ آ", u"ٻ ڀ ٺ ٽ ٿ ڄ ڃ ڇ چ پ ڊ",
      u"ڌ ڍ ڏ ڙ ڦ ڳ ڱ ڻ ھ گ"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ « »",
     u"ا ب ٻ"},
    {u"ug",
     {u"چ ۋ ې ر ت ي ۇ ڭ و پ", u"ھ س د ا ە ى ق ك ل", u"ز ش غ ۈ ب ن م", u"خ ج ژ ف گ ۆ ئ"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛ « »",
     u"ا ە ب"},
    {u"he", {u"ק ר א ט ו ן ם פ", u"ש ד ג כ ע י ח ל ך ף", u"ז ס ב ה נ מ צ ת ץ"}, {}, false, true, false, u"", u"אבג"},
    {u"yi",
     {u"ק ר א ט ו ן ם פ ײ", u"ש ד ג כ ע י ח ל ך ף ױ", u"ז ס ב ה נ מ צ ת ץ װ"},
     {},
     false,
     true,
     false,
     u"",
     u"אבג"},
    {u"dv",
     {u"ހ ށ ނ ރ ބ ޅ ކ އ ވ މ", u"ފ ދ ތ ލ ގ ޏ ސ ޑ ޒ ޓ", u"\u0794 \u0795 \u0796 \u0797 \u07A6 \u07A7 \u07A8 \u07A9",
      u"\u07AA \u07AB \u07AC \u07AD \u07AE \u07AF \u07B0"},
     {},
     false,
     true,
     false,
     u"، ؟ ؛",
     u"ހށނ"},
    {u"uk",
     {u"й ц у к е н г ш щ з х ї", u"ф і в а п р о л д ж є", u"я ч с м и т ь б ю ґ"},
     {},
     true,
     false,
     false,
     u"ʼ",
     u"АБВ"},
    {u"be",
     {u"й ц у к е н г ш ў з х", u"ф ы в а п р о л д ж э", u"я ч с м і т ь б ю ё"},
     {},
     true,
     false,
     false,
     u"ʼ",
     u"АБВ"},
    {u"bg",
     {u"я в е р т ъ у и о п ш щ", u"а с д ф г х й к л ю ч", u"з ь ц ж б н м"},
     {},
     true,
     false,
     false,
     u"",
     u"АБВ"},
    {u"sr",
     {u"љ њ е р т з у и о п ш ђ", u"а с д ф г х ј к л ч ћ", u"џ ц в б н м ж"},
     {},
     true,
     false,
     false,
     u"",
     u"АБВ"},
    {u"mk",
     {u"љ њ е р т ѕ у и о п ш ѓ", u"а с д ф г х ј к л ч ќ", u"з џ ц в б н м ж"},
     {},
     true,
     false,
     false,
     u"",
     u"АБВ"},
    {u"el",
     {u"ά έ ή ί ό ύ ώ ϊ ϋ", u"ς ε ρ τ υ θ ι ο π", u"α σ δ φ γ η ξ κ λ", u"ζ χ ψ ω β ν μ"},
     {},
     true,
     false,
     false,
     u"",
     u"ΑΒΓ"},
    {u"hy",
     {u"ք ո ե ռ տ ը ւ ի օ պ խ ծ", u"ա ս դ ֆ գ հ յ կ լ ճ ժ", u"զ ղ ց վ բ ն մ շ չ ջ", u"է թ ձ փ ր և"},
     {},
     true,
     false,
     false,
     u"",
     u"ԱԲԳ"},
    {u"ka",
     {u"ქ წ ე რ ტ ყ უ ი ო პ", u"ა ს დ ფ გ ჰ ჯ კ ლ", u"ზ ხ ც ვ ბ ნ მ", u"ჭ ღ თ შ ჟ ძ ჩ"},
     {},
     false,
     false,
     false,
     u"",
     u"აბგ"},
    {u"th",
     {u"\u0E45 \u0E20 \u0E16 \u0E38 \u0E36 \u0E04 \u0E15 \u0E08 \u0E02 \u0E0A",
      u"\u0E46 \u0E44 \u0E33 \u0E1E \u0E30 \u0E31 \u0E35 \u0E23 \u0E19 \u0E22 \u0E1A \u0E25 \u0E03",
      u"\u0E1F \u0E2B \u0E01 \u0E14 \u0E40 \u0E49 \u0E48 \u0E32 \u0E2A \u0E27 \u0E07",
      u"\u0E1C \u0E1B \u0E41 \u0E2D \u0E34 \u0E37 \u0E17 \u0E21 \u0E43 \u0E1D"},
     {u"\u0E51 \u0E52 \u0E53 \u0E54 \u0E39 \u0E3F \u0E55 \u0E56 \u0E57 \u0E58 \u0E59",
      u"\u0E50 \u0E0E \u0E11 \u0E18 \u0E4D \u0E4A \u0E13 \u0E2F \u0E0D \u0E10 \u0E05",
      u"\u0E24 \u0E06 \u0E0F \u0E42 \u0E0C \u0E47 \u0E4B \u0E29 \u0E28 \u0E0B",
      u"\u0E09 \u0E2E \u0E3A \u0E4C \u0E12 \u0E2C \u0E26"},
     false,
     false,
     false,
     u"",
     u"กขค"},
    {u"ta",
     {u"அ ஆ இ ஈ உ ஊ எ ஏ ஐ ஒ ஓ ஔ", u"க ங ச ஞ ட ண த ந ப ம ய", u"ர ல வ ழ ள ற ன ஜ ஷ ஸ ஹ",
      u"\u0BBE \u0BBF \u0BC0 \u0BC1 \u0BC2 \u0BC6 \u0BC7 \u0BC8 \u0BCA \u0BCB \u0BCC \u0BCD"},
     {},
     false,
     false,
     false,
     u"",
     u"அஆஇ"},
};

// Cyrillic languages: the extra row in front of the Russian rows.
const Extra kCyrillic[] = {
    {u"ru", u""},
    {u"kk", u"ә і ң ғ ү ұ қ ө һ"},
    {u"ab", u"ә ҕ ҙ ҟ ԥ ҭ ҩ ҳ ҵ ҷ ҽ ҿ"},
    {u"kv", u"і ӧ"},
    {u"av", u"ӏ"},
    {u"ky", u"ң ө ү"},
    {u"ba", u"ә ө ү ғ ҡ ң ҙ ҫ һ"},
    {u"mn", u"ө ү"},
    {u"ce", u"ӏ"},
    {u"os", u"æ"},
    {u"cu", u"ѣ ѧ ѫ ѩ ѭ ѯ ѱ ѳ ѵ"},
    {u"tg", u"ғ ӣ қ ӯ ҳ ҷ"},
    {u"cv", u"ӑ ӗ ҫ ӳ"},
    {u"tt", u"ә ө ү җ ң һ"},
};

// Latin languages without a layout of their own: the accent row in front of the base rows.
const Extra kAccentRows[] = {
    {u"af", u"ê ë é è ô î ï û"},
    {u"ak", u"ɛ ɔ"},
    {u"an", u"ñ á é í ó ú"},
    {u"ay", u"ñ ä ï ü"},
    {u"az", u"ç ə ğ ı ö ş ü"},
    {u"bm", u"ɛ ɲ ŋ ɔ"},
    {u"bs", u"č ć đ š ž"},
    {u"br", u"ê ñ ù"},
    {u"ca", u"à é è í ï ó ò ú ü ç"},
    {u"co", u"à è ì ò ù"},
    {u"cs", u"á č ď é ě í ň ó ř š ť ú ů ý ž"},
    {u"cy", u"â ê î ô û ŵ ŷ"},
    {u"da", u"æ ø å"},
    {u"de", u"ä ö ü ß"},
    {u"ee", u"ɖ ƒ ɣ ŋ ɔ ʋ ɛ"},
    {u"eo", u"ĉ ĝ ĥ ĵ ŝ ŭ"},
    {u"es", u"ñ á é í ó ú ü"},
    {u"et", u"õ ä ö ü š ž"},
    {u"eu", u"ñ"},
    {u"ff", u"ɓ ɗ ŋ ɲ ƴ"},
    {u"fi", u"å ä ö"},
    {u"fo", u"á ð í ó ú ý æ ø"},
    {u"fr", u"é è ê ë à â ç ù û ü ô î ï œ"},
    {u"fy", u"â ê é ô û ú"},
    {u"ga", u"á é í ó ú"},
    {u"gd", u"à è ì ò ù"},
    {u"gl", u"ñ á é í ó ú ü"},
    {u"gn", u"ã ẽ ĩ õ ũ ỹ ñ"},
    {u"gv", u"ç"},
    {u"hr", u"č ć đ š ž"},
    {u"ht", u"è ò à"},
    {u"hu", u"á é í ó ö ő ú ü ű"},
    {u"ig", u"ị ọ ụ ṅ"},
    {u"is", u"á ð é í ó ú ý þ æ ö"},
    {u"it", u"à è é ì ò ù"},
    {u"ki", u"ĩ ũ"},
    {u"lb", u"ä ë é è ü"},
    {u"ln", u"ɛ ɔ"},
    {u"lt", u"ą č ę ė į š ų ū ž"},
    {u"lv", u"ā č ē ģ ī ķ ļ ņ š ū ž"},
    {u"mi", u"ā ē ī ō ū"},
    {u"mt", u"ċ ġ ħ ż à è ì ò ù"},
    {u"nb", u"æ ø å"},
    {u"nl", u"é ë ï ó ö ü"},
    {u"nn", u"æ ø å"},
    {u"no", u"æ ø å"},
    {u"nv", u"á é í ó ą ę į ǫ ł ʼ"},
    {u"ny", u"ŵ"},
    {u"oc", u"à è é í ò ó ú ç"},
    {u"pl", u"ą ć ę ł ń ó ś ź ż"},
    {u"pt", u"á â ã à ç é ê í ó ô õ ú"},
    {u"qu", u"ñ"},
    {u"rm", u"à è é ì ò ù ä ö ü"},
    {u"ro", u"ă â î ș ț"},
    {u"sc", u"à è é ì ò ù"},
    {u"se", u"á č đ ŋ š ŧ ž"},
    {u"sk", u"á ä č ď é í ĺ ľ ň ó ô ŕ š ť ú ý ž"},
    {u"sl", u"č š ž"},
    {u"sm", u"ā ē ī ō ū ʻ"},
    {u"sq", u"ç ë"},
    {u"sv", u"å ä ö"},
    {u"tk", u"ç ä ň ö ş ü ý ž"},
    {u"to", u"ā ē ī ō ū ʻ"},
    {u"tr", u"ç ğ ı ö ş ü"},
    {u"tw", u"ɛ ɔ"},
    {u"ty", u"ā ē ī ō ū ʻ"},
    {u"uz", u"oʻ gʻ ʼ"},
    {u"ve", u"ḓ ḽ ṋ ṱ ṅ"},
    {u"vi", u"ă â đ ê ô ơ ư \u25CC\u0300 \u25CC\u0301 \u25CC\u0309 \u25CC\u0303 \u25CC\u0323"},
    {u"vo", u"ä ö ü"},
    {u"wa", u"â å ç è é ê î ô û"},
    {u"wo", u"à é ë ñ ŋ ó"},
    {u"yo", u"ẹ ọ ṣ à á è é ì í ò ó ù ú"},
};

const char16_t *const kCyrillicRows[] = {u"й ц у к е н г ш щ з х ъ", u"ф ы в а п р о л д ж э", u"я ч с м и т ь б ю ё"};

// The Devanagari template of the Indic layouts; other scripts of the family are the same keys moved
// to their own Unicode block.
const char16_t *const kIndicTemplate[] = {
    u"अ आ इ ई उ ऊ ऋ ए ऐ ओ औ",
    u"क ख ग घ ङ च छ ज झ ञ ट ठ",
    u"ड ढ ण त थ द ध न प फ ब भ",
    u"म य र ल ळ व श ष स ह",
    u"\u093E \u093F \u0940 \u0941 \u0942 \u0943 \u0947 \u0948 \u094B \u094C \u0902 \u094D",
};

struct Indic {
    const char16_t *code;
    char16_t base;
    const char16_t *skip[4];
    const char16_t *punct;
};

const Indic kIndic[] = {
    {u"hi", 0x0900, {}, u"।"},
    {u"mr", 0x0900, {}, u"।"},
    {u"ne", 0x0900, {}, u"।"},
    {u"sa", 0x0900, {}, u"।"},
    {u"pi", 0x0900, {}, u"।"},
    {u"ks", 0x0900, {}, u"।"},
    {u"bn", 0x0980, {u"ळ", u"व"}, u"।"},
    {u"as", 0x0980, {u"ळ", u"व"}, u"। ৰ ৱ"},
    {u"pa", 0x0A00, {u"ऋ", u"ष", u"\u0943"}, u"।"},
    {u"gu", 0x0A80, {}, u"।"},
    {u"or", 0x0B00, {}, u"।"},
    {u"te", 0x0C00, {}, u"।"},
    {u"kn", 0x0C80, {}, u"।"},
    {u"ml", 0x0D00, {}, u"।"},
};

// The texts of a list that ends at its first null.
template <std::size_t N> QStringList listOf(const char16_t *const (&rows)[N])
{
    QStringList out;
    for (const char16_t *row : rows) {
        if (!row)
            break;
        out.append(QString::fromUtf16(row));
    }
    return out;
}

KbLayout cyrillic(const QString &extra)
{
    KbLayout layout;
    if (!extra.isEmpty())
        layout.rows.append(extra);
    for (const char16_t *row : kCyrillicRows)
        layout.rows.append(QString::fromUtf16(row));
    layout.cased = true;
    layout.pageLabel = QStringLiteral("АБВ");
    return layout;
}

KbLayout indic(const Indic &entry)
{
    const auto shift = [&](QString text) {
        for (QChar &c : text)
            if (c.unicode() >= 0x0900 && c.unicode() <= 0x097F)
                c = QChar(c.unicode() - 0x0900 + entry.base);
        return text;
    };
    const QStringList skip = listOf(entry.skip);
    KbLayout layout;
    for (const char16_t *row : kIndicTemplate) {
        QStringList keys;
        for (const QString &key : QString::fromUtf16(row).split(QLatin1Char(' ')))
            if (!skip.contains(key))
                keys.append(shift(key));
        layout.rows.append(keys.join(QLatin1Char(' ')));
    }
    layout.punctuation = shift(QStringLiteral("\u0903 \u0901")) + QLatin1Char(' ') + QString::fromUtf16(entry.punct);
    layout.pageLabel = shift(QStringLiteral("क ख ग"));
    return layout;
}

struct Table {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const KbLayout>> own;
    // Latin fallbacks built on first use; kept so that every caller sees the same object.
    QHash<QString, std::shared_ptr<const KbLayout>> built;
    std::shared_ptr<const KbLayout> english;

    Table()
    {
        for (const Written &entry : kWritten) {
            KbLayout layout;
            layout.rows = listOf(entry.rows);
            if (entry.shiftRows[0])
                layout.shiftRows = listOf(entry.shiftRows);
            layout.cased = entry.cased;
            layout.rtl = entry.rtl;
            layout.accents = entry.accents;
            layout.punctuation = QString::fromUtf16(entry.punctuation);
            layout.pageLabel = QString::fromUtf16(entry.pageLabel);
            own.insert(QString::fromUtf16(entry.code), std::make_shared<const KbLayout>(std::move(layout)));
        }
        for (const Extra &entry : kCyrillic)
            own.insert(QString::fromUtf16(entry.code),
                       std::make_shared<const KbLayout>(cyrillic(QString::fromUtf16(entry.row))));
        for (const Indic &entry : kIndic)
            own.insert(QString::fromUtf16(entry.code), std::make_shared<const KbLayout>(indic(entry)));
        english = own.value(QStringLiteral("en"));
    }
};

Table &table()
{
    static Table instance;
    return instance;
}

std::optional<QString> accentRowOf(const QString &key)
{
    for (const Extra &entry : kAccentRows)
        if (key == QStringView(entry.code))
            return QString::fromUtf16(entry.row);
    return std::nullopt;
}

QStringList baseRowsOf(const QString &key, bool *qwerty)
{
    static const QStringList azerty = {QStringLiteral("fr"), QStringLiteral("br"), QStringLiteral("wa")};
    static const QStringList qwertz = {QStringLiteral("de"), QStringLiteral("cs"), QStringLiteral("sk"),
                                       QStringLiteral("hu"), QStringLiteral("hr"), QStringLiteral("bs"),
                                       QStringLiteral("sl"), QStringLiteral("lb"), QStringLiteral("rm")};
    *qwerty = false;
    if (azerty.contains(key))
        return {QStringLiteral("a z e r t y u i o p"), QStringLiteral("q s d f g h j k l m"),
                QStringLiteral("w x c v b n")};
    if (qwertz.contains(key))
        return {QStringLiteral("q w e r t z u i o p"), QStringLiteral("a s d f g h j k l"),
                QStringLiteral("y x c v b n m")};
    *qwerty = true;
    return {QStringLiteral("q w e r t y u i o p"), QStringLiteral("a s d f g h j k l"),
            QStringLiteral("z x c v b n m")};
}

} // namespace

QString KbLayout::upper(const QString &text) const
{
    return keyUpper(text, cased, turkic);
}

const KbLayout &kbLayoutFor(const QString &code)
{
    Table &t = table();
    const QString key = primarySubtag(code);
    std::lock_guard lock(t.mutex);
    if (const auto own = t.own.value(key))
        return *own;
    if (const auto built = t.built.value(key))
        return *built;
    bool qwerty = false;
    const QStringList base = baseRowsOf(key, &qwerty);
    const auto accentRow = accentRowOf(key);
    if (!accentRow && qwerty)
        return *t.english;
    KbLayout layout;
    if (accentRow)
        layout.rows.append(*accentRow);
    layout.rows.append(base);
    layout.cased = true;
    layout.pageLabel = QStringLiteral("ABC");
    layout.accents = true;
    layout.turkic = key == QLatin1String("tr") || key == QLatin1String("az");
    auto shared = std::make_shared<const KbLayout>(std::move(layout));
    t.built.insert(key, shared);
    return *shared;
}

} // namespace kiosk
