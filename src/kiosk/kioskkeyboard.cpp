/*
 * Works out the keys of an on-screen keyboard and what each tap on them does. rows() builds the
 * keys afresh from the options and the current page, shift and language; press() changes that
 * state or returns a press to send, so the rows have to be fetched again after a tap. Drawing and
 * sending both go through typedText(), which keeps a character key without a label showing what it
 * types. The language last chosen sits in one record shared by all models: nextLanguage() writes
 * it and the constructor reads it.
 */
#include "kiosk/kioskkeyboard.h"

#include <algorithm>

#include "kiosk/keyboardlayouts.h"
#include "kiosk/kiosklanguages.h"
#include "kiosk/kioskstrings.h"

namespace kiosk {

namespace {

const QString kEnglish = QStringLiteral("en");
const QString kAccentsLabel = QStringLiteral("à é");

// The keyboard language the visitor last chose with the language key, and the kiosk language in force
// then; kept for the following fields and visitors until the process ends.
struct LastChoice {
    QString language;
    QString forKioskLanguage;
};

// Hands out a reference to the one record, created on first use, so callers read it and assign to
// it through the same call.
LastChoice &lastChoice()
{
    static LastChoice choice;
    return choice;
}

// One key of width 1.0 for each piece between spaces. A space can therefore never be a key made
// here, and rows() builds the space key itself.
QList<KeyCap> chars(const QString &row)
{
    QList<KeyCap> keys;
    for (const QString &text : row.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        keys.append({KeyAct::character, text, 1.0, std::nullopt});
    return keys;
}

KeyCap special(KeyAct act, double units, std::optional<QString> label = std::nullopt)
{
    return {act, QString(), units, std::move(label)};
}

double unitsOf(const QList<KeyCap> &row)
{
    double sum = 0;
    for (const KeyCap &key : row)
        sum += key.units;
    return sum;
}

} // namespace

QStringList offeredKeyboardLanguages(const OrderedJson &configLanguages, const QString &kioskLanguage)
{
    QStringList candidates;
    if (configLanguages.is_array())
        for (const OrderedJson &code : configLanguages)
            if (code.is_string())
                candidates.append(QString::fromStdString(code.get<std::string>()));
    // With "en" among the candidates the result is never empty, which nextLanguage() needs for its
    // remainder.
    candidates << kioskLanguage << kEnglish;
    // Layouts are compared by address: a code for which kbLayoutFor() returns the very object it
    // returns for "en" has no layout of its own and is left out.
    const KbLayout *english = &kbLayoutFor(kEnglish);
    QStringList offered;
    for (const QString &code : std::as_const(candidates)) {
        if (offered.contains(code))
            continue;
        if (code == kEnglish || &kbLayoutFor(code) != english)
            offered.append(code);
    }
    return offered;
}

// m_offered is computed from m_kioskLanguage, so m_kioskLanguage must stay declared before it in
// the class; members are initialised in order of declaration.
KioskKeyboardModel::KioskKeyboardModel(const OrderedJson &languages, const KioskStrings &strings,
                                       KeyboardOptions options)
    : m_options(std::move(options)), m_symbolsLabel(strings.raw(QStringLiteral("keyboard.symbols"))),
      m_clearLabel(strings.raw(QStringLiteral("keyboard.clear"))), m_kioskLanguage(strings.language()),
      m_offered(offeredKeyboardLanguages(languages, m_kioskLanguage))
{
    // The remembered language counts only under the kiosk language it was chosen in. If a visitor
    // picked "en" while the kiosk ran in "fr", a keyboard opened under "de" ignores that and
    // starts from "de" when it is offered.
    const LastChoice &last = lastChoice();
    if (m_options.englishOnly)
        m_language = kEnglish;
    else if (last.forKioskLanguage == m_kioskLanguage && m_offered.contains(last.language))
        m_language = last.language;
    else if (m_offered.contains(m_kioskLanguage))
        m_language = m_kioskLanguage;
    else
        m_language = kEnglish;
}

void KioskKeyboardModel::resetLastLanguageForTests()
{
    lastChoice() = LastChoice();
}

// Shift and delete go into the last row before the widths are measured, so that row counts with up
// to 3.1 units more than its characters.
QList<QList<KeyCap>> KioskKeyboardModel::letterRows(const QStringList &rows, bool showShift) const
{
    QList<QList<KeyCap>> out;
    for (const QString &row : rows)
        out.append(chars(row));
    if (out.isEmpty())
        return out;
    QList<KeyCap> &lastRow = out.last();
    if (showShift)
        lastRow.prepend(special(KeyAct::shift, 1.55));
    lastRow.append(special(KeyAct::del, 1.55));
    double widest = 0;
    for (const QList<KeyCap> &row : std::as_const(out))
        widest = std::max(widest, unitsOf(row));
    // Short rows (an accent row of four keys) are centred rather than stretched across the width.
    for (QList<KeyCap> &row : out) {
        // With a widest row of 10.1 units the limit is 6.06: a row of four keys gets a gap of 3.05
        // on either side, while a row of nine gets none.
        const double sum = unitsOf(row);
        if (sum < 0.6 * widest) {
            const KeyCap gap = special(KeyAct::gap, (widest - sum) / 2);
            row.prepend(gap);
            row.append(gap);
        }
    }
    return out;
}

QList<QList<KeyCap>> KioskKeyboardModel::rows() const
{
    const KeyCap next =
        special(KeyAct::next, m_options.kind == KeyboardKind::letters ? 2.66 : 1.0, m_options.nextLabel);
    // The digits and reference kinds return early and so ignore page, shift and language; their
    // next key gets a row of its own.
    if (m_options.kind == KeyboardKind::digits) {
        QList<KeyCap> fourth;
        if (m_options.extraKey)
            fourth.append({KeyAct::character, *m_options.extraKey, 1.0, std::nullopt});
        else
            fourth.append(special(KeyAct::clear, 1.0, m_clearLabel));
        fourth.append(chars(QStringLiteral("0")));
        fourth.append(special(KeyAct::del, 1.0));
        return {chars(QStringLiteral("1 2 3")),
                chars(QStringLiteral("4 5 6")),
                chars(QStringLiteral("7 8 9")),
                fourth,
                {next}};
    }
    if (m_options.kind == KeyboardKind::reference) {
        QList<KeyCap> fourth = chars(QStringLiteral("Z X C V B N M"));
        fourth.append(special(KeyAct::del, 1.55));
        return {chars(QStringLiteral("1 2 3 4 5 6 7 8 9 0")),
                chars(QStringLiteral("Q W E R T Y U I O P")),
                chars(QStringLiteral("A S D F G H J K L")),
                fourth,
                {next}};
    }

    const KbLayout &layout = kbLayoutFor(m_language);
    QList<QList<KeyCap>> out;
    switch (m_page) {
    case KeyboardPage::letters:
        // Shift swaps the rows only for a layout that has shift rows. A cased layout keeps its
        // rows, and typedText() supplies the capitals. A layout with neither gets no shift key, as
        // shift would change nothing.
        out = letterRows(m_shiftOn && layout.shiftRows ? *layout.shiftRows : layout.rows,
                         layout.cased || layout.shiftRows.has_value());
        break;
    case KeyboardPage::symbols: {
        out = {chars(QStringLiteral("1 2 3 4 5 6 7 8 9 0")), chars(QStringLiteral("@ . - _ + # & * ( )"))};
        QList<KeyCap> third;
        if (layout.accents)
            third.append(special(KeyAct::accents, 1.55, kAccentsLabel));
        third.append(chars(QStringLiteral("/ : ; ' \" , ! ?")));
        third.append(chars(layout.punctuation));
        third.append(special(KeyAct::del, 1.55));
        out.append(third);
        break;
    }
    case KeyboardPage::accents:
        out = letterRows({QStringLiteral("à á â ä ã å ā æ ç č"), QStringLiteral("è é ê ë ē ę ì í î ï"),
                          QStringLiteral("ñ ń ò ó ô ö õ ø œ ß"), QStringLiteral("ù ú û ü ū ý ÿ ž š ł")},
                         true);
        break;
    }

    const bool onLetters = m_page == KeyboardPage::letters;
    QList<KeyCap> bottom;
    // The first key switches pages and its label names where the tap leads: the other page when on
    // letters, the layout's own label when the tap goes back. With lettersOnly the accents key
    // takes this place, since the symbols page that otherwise holds it cannot be reached.
    if (!m_options.lettersOnly)
        bottom.append(special(KeyAct::symbols, 1.55, onLetters ? m_symbolsLabel : layout.pageLabel));
    else if (layout.accents)
        bottom.append(special(KeyAct::accents, 1.55, onLetters ? kAccentsLabel : layout.pageLabel));
    const bool languageKey = m_offered.size() > 1;
    if (languageKey)
        bottom.append(special(KeyAct::language, 1.55, languageCodeLabel(m_language)));
    // The space bar gives up exactly the 1.55 units of the language key (5.05 + 1.55 = 6.6), so
    // the bottom row is equally wide with and without it.
    bottom.append({KeyAct::space, QStringLiteral(" "), languageKey ? 5.05 : 6.6, std::nullopt});
    bottom.append(next);
    out.append(bottom);

    // Mirroring comes last so that shift, delete and the bottom row are turned round as well. Only
    // the order of keys changes, not their texts.
    if (rightToLeft())
        for (QList<KeyCap> &row : out)
            std::reverse(row.begin(), row.end());
    return out;
}

bool KioskKeyboardModel::rightToLeft() const
{
    return m_options.kind == KeyboardKind::letters && m_page == KeyboardPage::letters && kbLayoutFor(m_language).rtl;
}

QString KioskKeyboardModel::typedText(const KeyCap &key) const
{
    if (m_options.kind != KeyboardKind::letters)
        return key.text;
    const KbLayout &layout = kbLayoutFor(m_language);
    // Thai types the key's own character: shift already swapped the rows.
    if (layout.shiftRows && m_page == KeyboardPage::letters)
        return key.text;
    // Shift has no effect on the symbols page.
    if (!m_shiftOn || m_page == KeyboardPage::symbols)
        return key.text;
    return m_page == KeyboardPage::accents ? keyUpper(key.text, true, false) : layout.upper(key.text);
}

QString KioskKeyboardModel::shownText(const KeyCap &key) const
{
    if (key.label)
        return *key.label;
    return key.act == KeyAct::character ? typedText(key) : key.text;
}

void KioskKeyboardModel::nextLanguage()
{
    // Steps round the list: from the last of three languages, (2 + 1) % 3 is 0, the first.
    const qsizetype at = m_offered.indexOf(m_language);
    m_language = at < 0 ? m_offered.value(0, kEnglish) : m_offered.value((at + 1) % m_offered.size());
    lastChoice() = {m_language, m_kioskLanguage};
    // The new layout may have no accents or shift rows, so typing starts again on its plain
    // letters page.
    m_shiftOn = false;
    m_page = KeyboardPage::letters;
}

// An empty result means that there is nothing to send, whether or not the tap changed the
// keyboard.
std::optional<KeyPress> KioskKeyboardModel::press(const KeyCap &key)
{
    switch (key.act) {
    case KeyAct::character: {
        // The dotted circle only shows a combining mark on its key.
        const CharKey typed = charKeyPress(typedText(key), false, false, false);
        // Shift lasts for one character. It is cleared only after typedText() has read it; the
        // other way round a shifted tap would send the small letter.
        m_shiftOn = false;
        return typed;
    }
    case KeyAct::shift:
        m_shiftOn = !m_shiftOn;
        return std::nullopt;
    case KeyAct::del:
        return DeleteKey{};
    case KeyAct::clear:
        return ClearKey{};
    case KeyAct::symbols:
        // From any page but letters this key leads back to letters, so it also serves as the way
        // out of the accents page.
        m_page = m_page == KeyboardPage::letters ? KeyboardPage::symbols : KeyboardPage::letters;
        m_shiftOn = false;
        return std::nullopt;
    case KeyAct::accents:
        // With lettersOnly the same key opens and closes the accents page. Otherwise it sits on
        // the symbols page and only opens. Shift is kept, so one set on the letters page still
        // applies to the first accent.
        m_page =
            m_options.lettersOnly && m_page == KeyboardPage::accents ? KeyboardPage::letters : KeyboardPage::accents;
        return std::nullopt;
    case KeyAct::language:
        nextLanguage();
        return std::nullopt;
    case KeyAct::space:
        // Shift stays as it is, so shift, space and a letter still give a capital.
        return CharKey{QStringLiteral(" ")};
    case KeyAct::next:
        // Without canSubmit the next key is still among the rows, but tapping it sends nothing.
        if (m_options.canSubmit)
            return NextKey{};
        return std::nullopt;
    case KeyAct::gap:
        break;
    }
    return std::nullopt;
}

} // namespace kiosk
