#include "kiosk/datedraft.h"

#include <QDate>

namespace kiosk {

namespace {

constexpr int kWidths[] = {2, 2, 4, 2, 2};

bool allDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

int DateDraft::widthOf(int part)
{
    return part >= 0 && part < 5 ? kWidths[part] : 0;
}

DateDraft DateDraft::empty(bool dateTime)
{
    DateDraft draft;
    for (int i = 0; i < (dateTime ? 5 : 3); ++i)
        draft.parts << QString();
    return draft;
}

DateDraft DateDraft::from(const AnswerValue &stored, bool dateTime)
{
    const auto moment = parseAnswerDate(stored);
    if (!moment)
        return empty(dateTime);
    const QDate d = moment->date();
    DateDraft draft;
    draft.parts << padded(d.day(), 2) << padded(d.month(), 2) << padded(d.year(), 4);
    if (dateTime)
        draft.parts << padded(moment->time().hour(), 2) << padded(moment->time().minute(), 2);
    return draft;
}

DateDraft DateDraft::type(const KeyPress &press) const
{
    DateDraft out = *this;
    const int last = static_cast<int>(out.parts.size()) - 1;
    if (last < 0)
        return out;
    int i = qBound(0, active, last);
    const auto full = [&](int part) { return out.parts[part].size() >= widthOf(part); };

    if (const auto *key = std::get_if<CharKey>(&press)) {
        if (full(i)) {
            if (i < last)
                ++i;
            if (full(i)) {
                out.active = i;
                return out;
            }
        }
        out.parts[i] += key->text;
        if (full(i) && i < last)
            ++i;
    } else if (std::holds_alternative<DeleteKey>(press)) {
        if (out.parts[i].isEmpty() && i > 0)
            --i;
        out.parts[i] = withoutLastCodePoint(out.parts[i]);
    } else if (std::holds_alternative<ClearKey>(press)) {
        for (QString &part : out.parts)
            part.clear();
        i = 0;
    }
    out.active = i;
    return out;
}

std::optional<QString> DateDraft::value() const
{
    bool anything = false;
    bool exact = true;
    for (int i = 0; i < parts.size(); ++i) {
        anything = anything || !parts[i].isEmpty();
        exact = exact && parts[i].size() == widthOf(i) && allDigits(parts[i]);
    }
    if (!anything)
        return std::nullopt;
    if (exact) {
        const int day = parts[0].toInt();
        const int month = parts[1].toInt();
        const QDate date(parts[2].toInt(), month, day);
        const int hour = isDateTime() ? parts[3].toInt() : 0;
        const int minute = isDateTime() ? parts[4].toInt() : 0;
        if (date.isValid() && date.day() == day && date.month() == month && hour <= 23 && minute < 60) {
            QString text = parts[2] + QLatin1Char('-') + parts[1] + QLatin1Char('-') + parts[0];
            if (isDateTime())
                text += QLatin1Char('T') + parts[3] + QLatin1Char(':') + parts[4] + QStringLiteral(":00");
            return text;
        }
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace kiosk
