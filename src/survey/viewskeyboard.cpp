/*
 * Builds the rows of an on-screen keyboard, turns taps into edits of a text field, and checks a
 * typed number against a range. Both classes edit the same way: they read the field's text and
 * selection through fieldedit, pass them to keyboardInsert or keyboardBackspace, which touch no
 * field, and write the returned KeyboardEdit back. Neither class keeps a copy of the text, so the
 * field holds its current state. SurveyKeyboard adds the language, a length limit and a shift that
 * an insertion uses up; SurveyNumericInput adds the error message and the answered signal.
 */
#include "survey/viewskeyboard.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The weight is relative to the other keys of the same row; rows() turns it into a share of the
// width. Kinds without a glyph get an empty one, so each map has the same entries.
QVariantMap key(const QString &kind, const QString &text, const QString &label, int weight)
{
    QVariantMap map;
    map[QStringLiteral("kind")] = kind;
    map[QStringLiteral("text")] = text;
    map[QStringLiteral("label")] = label;
    map[QStringLiteral("weight")] = weight;
    QString glyph;
    if (kind == QLatin1String("shift"))
        glyph = QStringLiteral("arrowUp");
    else if (kind == QLatin1String("backspace"))
        glyph = QStringLiteral("backspace");
    map[QStringLiteral("glyph")] = glyph;
    map[QStringLiteral("highlighted")] = kind == QLatin1String("enter");
    return map;
}

QVariantList letters(const QStringList &texts)
{
    QVariantList row;
    for (const QString &text : texts)
        row.append(key(QStringLiteral("letter"), text, text, 1));
    return row;
}

// Builds the unshifted keys. Both rows() and press() start from here, so a (row, index) pair means
// the same key when drawn and when tapped.
QVariantList layout(bool arabic)
{
    const auto split = [](const char *utf8) { return QString::fromUtf8(utf8).split(QLatin1Char(' ')); };
    QVariantList rows;
    if (!arabic) {
        // The QVariant wrapper keeps the row nested as one element; appending a bare QVariantList
        // would add its keys one by one to the outer list.
        rows.append(QVariant(letters(split("1 2 3 4 5 6 7 8 9 0"))));
        rows.append(QVariant(letters(split("q w e r t y u i o p"))));
        rows.append(QVariant(letters(split("a s d f g h j k l"))));
    } else {
        rows.append(QVariant(letters(split("١ ٢ ٣ ٤ ٥ ٦ ٧ ٨ ٩ ٠"))));
        rows.append(QVariant(letters(split("ذ ض ص ث ق ف غ ع ه خ ح ج د"))));
        rows.append(QVariant(letters(split("ش س ي ب ل ا ت ن م ك ط"))));
    }
    QVariantList fourth;
    fourth.append(key(QStringLiteral("shift"), {}, {}, 2));
    // Here the flattening append is wanted: the letters join shift and backspace in one row. The
    // Arabic key "لا" inserts two code units with one tap.
    fourth.append(letters(split(arabic ? "ئ ء ؤ ر لا ى ة و ز ظ" : "z x c v b n m")));
    fourth.append(key(QStringLiteral("backspace"), {}, {}, 2));
    rows.append(QVariant(fourth));
    const QString comma = arabic ? QStringLiteral("،") : QStringLiteral(",");
    const QString question = arabic ? QStringLiteral("؟") : QStringLiteral("?");
    QVariantList fifth;
    fifth.append(key(QStringLiteral("punctuation"), comma, comma, 1));
    fifth.append(key(QStringLiteral("space"), QStringLiteral(" "),
                     arabic ? QStringLiteral("مسافة") : QStringLiteral("space"), 4));
    fifth.append(key(QStringLiteral("punctuation"), QStringLiteral("."), QStringLiteral("."), 1));
    fifth.append(key(QStringLiteral("punctuation"), question, question, 1));
    fifth.append(key(QStringLiteral("enter"), {}, arabic ? QStringLiteral("إدخال") : QStringLiteral("enter"), 2));
    rows.append(QVariant(fifth));
    return rows;
}

} // namespace

// For a text of length 5, (-1, -1) becomes (5, 5) and a backward selection (4, 2) becomes (2, 4).
// Positions past the end also move to the end, so callers can slice the text without further
// checks.
std::pair<int, int> keyboardSelection(const QString &text, int start, int end)
{
    const int length = int(text.size());
    if (start < 0 || start > length)
        start = length;
    if (end < 0 || end > length)
        end = length;
    if (start > end)
        std::swap(start, end);
    return {start, end};
}

std::optional<KeyboardEdit> keyboardInsert(const QString &text, int start, int end, const QString &insert,
                                           std::optional<int> maxLength, bool shift)
{
    std::tie(start, end) = keyboardSelection(text, start, end);
    // Upper-casing comes before the limit is applied because it can lengthen the text: "ß" becomes
    // "SS".
    QString added = shift ? insert.toUpper() : insert;
    if (maxLength) {
        // The selected part is about to go, so it counts as room: with a limit of 10, 9 units of
        // text and 2 selected, 3 are free. A text already over the limit gives a negative room and
        // is refused too.
        const qsizetype room = *maxLength - (text.size() - (end - start));
        if (room < 1)
            return std::nullopt;
        if (added.size() > room)
            added.truncate(room);
    }
    KeyboardEdit edit;
    edit.text = text.left(start) + added + text.mid(end);
    edit.caret = start + int(added.size());
    return edit;
}

std::optional<KeyboardEdit> keyboardBackspace(const QString &text, int start, int end)
{
    std::tie(start, end) = keyboardSelection(text, start, end);
    // A collapsed caret is widened by one unit to the left, so both cases end in the same cut. The
    // two ends are still equal afterwards only for a caret at the start of the text.
    if (start == end && start > 0)
        --start;
    if (start == end)
        return std::nullopt;
    return KeyboardEdit{text.left(start) + text.mid(end), start};
}

int graphemeCount(const QString &text)
{
    // The finder starts at position 0 and returns -1 past the last boundary, so each positive
    // result closes one cluster and an empty text counts 0. A letter followed by a combining
    // accent counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

namespace fieldedit {

QString text(QQuickItem *field)
{
    return field ? field->property("text").toString() : QString();
}

std::pair<int, int> selection(QQuickItem *field)
{
    // keyboardSelection reads -1 as the end of the text, so a missing field behaves like an empty
    // one with its caret at the end.
    if (!field)
        return {-1, -1};
    return {field->property("selectionStart").toInt(), field->property("selectionEnd").toInt()};
}

void apply(QQuickItem *field, const KeyboardEdit &edit)
{
    if (!field)
        return;
    // The text goes in first because the caret is a position in the new text. Handlers of the
    // field's text change therefore run before the caret is placed.
    field->setProperty("text", edit.text);
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, edit.caret), Q_ARG(int, edit.caret));
    field->setProperty("cursorPosition", edit.caret);
}

} // namespace fieldedit

SurveyKeyboard::SurveyKeyboard(QObject *parent) : QObject(parent) {}

void SurveyKeyboard::setLanguageCode(const QString &code)
{
    if (code == m_languageCode)
        return;
    // Compared before the new code is stored, since isArabic() reads the member. Going from "en"
    // to "fr" keeps the same keys and needs no rowsChanged for the layout.
    const bool layoutChanges = (code == QLatin1String("ar")) != isArabic();
    m_languageCode = code;
    // Each language starts its keyboard afresh.
    setShift(false);
    Q_EMIT languageCodeChanged();
    if (layoutChanges)
        Q_EMIT rowsChanged();
}

void SurveyKeyboard::setMaxLength(int maxLength)
{
    if (maxLength == m_maxLength)
        return;
    m_maxLength = maxLength;
    Q_EMIT maxLengthChanged();
}

void SurveyKeyboard::setField(QQuickItem *field)
{
    if (field == m_field)
        return;
    // The pointer is a QPointer: when the field is destroyed it turns null, and later key presses
    // edit nothing.
    m_field = field;
    // Another field starts with shift off.
    setShift(false);
    Q_EMIT fieldChanged();
}

// Builds the list anew on each read, so its users depend on rowsChanged being emitted whenever the
// language's layout or the shift changes.
QVariantList SurveyKeyboard::rows() const
{
    QVariantList rows = layout(isArabic());
    // Letters show upper-cased while shift waits for its key; the shift key shows it is on.
    for (QVariant &row : rows) {
        QVariantList keys = row.toList();
        int total = 0;
        for (const QVariant &entry : keys)
            total += entry.toMap().value(QStringLiteral("weight")).toInt();
        for (QVariant &entry : keys) {
            QVariantMap map = entry.toMap();
            const QString kind = map.value(QStringLiteral("kind")).toString();
            // Only the label changes; the text stays lower-cased, and insert() does the
            // upper-casing of what is typed.
            if (kind == QLatin1String("letter") && m_shift)
                map[QStringLiteral("label")] = map.value(QStringLiteral("text")).toString().toUpper();
            if (kind == QLatin1String("shift"))
                map[QStringLiteral("highlighted")] = m_shift;
            // In the English fourth row the weights add up to 2 + 7 + 2 = 11, so shift takes 2/11
            // of the width and a letter 1/11. The floor of 1 keeps an empty total from dividing by
            // zero.
            map[QStringLiteral("share")] = map.value(QStringLiteral("weight")).toDouble() / std::max(1, total);
            entry = map;
        }
        row = keys;
    }
    return rows;
}

void SurveyKeyboard::press(int row, int index)
{
    // value() gives an invalid variant for a row out of range, which becomes an empty list, so the
    // index check below covers bad rows as well.
    const QVariantList keys = layout(isArabic()).value(row).toList();
    if (index < 0 || index >= keys.size())
        return;
    const QVariantMap map = keys.at(index).toMap();
    const QString kind = map.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("shift"))
        toggleShift();
    else if (kind == QLatin1String("backspace"))
        backspace();
    else if (kind == QLatin1String("enter"))
        Q_EMIT enterPressed();
    else
        insert(map.value(QStringLiteral("text")).toString());
}

// Shift is used up by a successful insertion, digits and spaces included. When the limit leaves no
// room, the method returns early and shift stays on.
void SurveyKeyboard::insert(const QString &text)
{
    const auto [start, end] = fieldedit::selection(m_field);
    const auto edit = keyboardInsert(fieldedit::text(m_field), start, end, text,
                                     m_maxLength > 0 ? std::optional<int>(m_maxLength) : std::nullopt, m_shift);
    if (!edit)
        return;
    fieldedit::apply(m_field, *edit);
    setShift(false);
}

void SurveyKeyboard::backspace()
{
    const auto [start, end] = fieldedit::selection(m_field);
    if (const auto edit = keyboardBackspace(fieldedit::text(m_field), start, end))
        fieldedit::apply(m_field, *edit);
}

void SurveyKeyboard::toggleShift()
{
    setShift(!m_shift);
}

// The rows are announced too, because the letters' labels and the shift key's highlight are
// derived from this state.
void SurveyKeyboard::setShift(bool shift)
{
    if (shift == m_shift)
        return;
    m_shift = shift;
    Q_EMIT shiftChanged();
    Q_EMIT rowsChanged();
}

int SurveyKeyboard::graphemes(const QString &text)
{
    return graphemeCount(text);
}

SurveyNumericInput::SurveyNumericInput(QObject *parent) : QObject(parent) {}

void SurveyNumericInput::setMin(const QVariant &min)
{
    if (min == m_min)
        return;
    m_min = min;
    Q_EMIT rangeChanged();
}

void SurveyNumericInput::setMax(const QVariant &max)
{
    if (max == m_max)
        return;
    m_max = max;
    Q_EMIT rangeChanged();
}

void SurveyNumericInput::setMinText(const QString &text)
{
    if (text == m_minText)
        return;
    m_minText = text;
    Q_EMIT rangeChanged();
}

void SurveyNumericInput::setMaxText(const QString &text)
{
    if (text == m_maxText)
        return;
    m_maxText = text;
    Q_EMIT rangeChanged();
}

void SurveyNumericInput::setInitialValue(const QVariant &value)
{
    m_initial = value;
    // Counts the stored answer as already reported, so showing it in the field does not make
    // textChanged answer with the same value again.
    m_lastReported = value;
    Q_EMIT initialValueChanged();
}

QString SurveyNumericInput::initialText() const
{
    return m_initial.isValid() && !m_initial.isNull() ? plainNumber(m_initial) : QString();
}

QString SurveyNumericInput::rangeText() const
{
    return minText() + QStringLiteral(" - ") + maxText();
}

void SurveyNumericInput::setField(QQuickItem *field)
{
    if (field == m_field)
        return;
    m_field = field;
    Q_EMIT fieldChanged();
}

// Whole decimals keep ".0" so that they read differently from integers: 10.0 gives "10.0", the
// integer 10 gives "10". The bound of 1e15 keeps the cast to qint64 in range; larger values take
// the shortest form, such as "1e+15".
QString SurveyNumericInput::plainNumber(const QVariant &number)
{
    if (number.typeId() == QMetaType::Double || number.typeId() == QMetaType::Float) {
        const double value = number.toDouble();
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
            return QString::number(qint64(value)) + QStringLiteral(".0");
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(number.toLongLong());
}

// Accepts ASCII digits with a point, whatever the locale. "5." and ".5" pass as decimals, while
// "-" and "." alone do not. An integer that does not fit an int comes back as a double, as with
// "3000000000".
std::optional<QVariant> SurveyNumericInput::readNumber(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (integer.match(trimmed).hasMatch()) {
        bool ok = false;
        const qlonglong value = trimmed.toLongLong(&ok);
        if (ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return QVariant(int(value));
        return QVariant(trimmed.toDouble());
    }
    if (decimal.match(trimmed).hasMatch())
        return QVariant(trimmed.toDouble());
    return std::nullopt;
}

// Both ends belong to the range. Comparing as doubles lets an integer answer of 10 meet a maximum
// of 10.0.
bool SurveyNumericInput::inRange(const QVariant &number) const
{
    const double value = number.toDouble();
    return value >= m_min.toDouble() && value <= m_max.toDouble();
}

QString SurveyNumericInput::rangeMessage() const
{
    return QStringLiteral("Enter a value between ") + minText() + QStringLiteral(" and ") + maxText();
}

void SurveyNumericInput::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

// An empty text clears the message, but both it and an invalid text report an invalid variant.
// With a range of 0 to 10, typing "1" reports 1, "12" sets the range message and withdraws the
// answer, and "123" reports nothing more.
void SurveyNumericInput::textChanged(const QString &text)
{
    const auto number = readNumber(text);
    const bool valid = number && inRange(*number);
    if (number && !valid)
        setError(rangeMessage());
    else if (!number && !text.isEmpty())
        setError(QStringLiteral("Please enter a valid number"));
    else
        setError({});
    const QVariant report = valid ? *number : QVariant();
    // Compared by value, so going from "5" to "5.0" is no new answer; two invalid reports also
    // count as the same.
    const bool same = report.isValid() == m_lastReported.isValid() &&
                      (!report.isValid() || report.toDouble() == m_lastReported.toDouble());
    if (!same) {
        m_lastReported = report;
        Q_EMIT answered(report);
    }
}

// Stricter than textChanged: an empty or unreadable text also gets the range message. A valid
// number is reported without a look at m_lastReported, and the message is left as it is, since
// clearing it is the work of textChanged.
void SurveyNumericInput::submit()
{
    const auto number = readNumber(fieldedit::text(m_field));
    if (number && inRange(*number))
        Q_EMIT answered(*number);
    else
        setError(rangeMessage());
}

void SurveyNumericInput::digit(const QString &digit)
{
    const auto [start, end] = fieldedit::selection(m_field);
    const auto edit = keyboardInsert(fieldedit::text(m_field), start, end, digit, std::nullopt, false);
    if (!edit)
        return;
    fieldedit::apply(m_field, *edit);
    // Runs after the edit is written, because submit() reads the number back from the field.
    submit();
}

void SurveyNumericInput::backspace()
{
    const auto [start, end] = fieldedit::selection(m_field);
    const auto edit = keyboardBackspace(fieldedit::text(m_field), start, end);
    // With nothing to delete, neither the message nor the answer is touched.
    if (!edit)
        return;
    fieldedit::apply(m_field, *edit);
    submit();
}
