#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "kiosk/keypress.h"
#include "kiosk/kioskanswers.h"

namespace kiosk {

// A date (day, month, year) or date-time (and hour, minute) being typed, one part at a time.
struct DateDraft {
    QStringList parts; // 2, 2, 4, 2 and 2 characters wide
    int active = 0;    // the part typed characters go to

    // The stored answer's parts, zero-padded, or empty parts when it is no date.
    static DateDraft from(const AnswerValue &stored, bool dateTime);
    static DateDraft empty(bool dateTime);
    static int widthOf(int part);

    bool isDateTime() const { return parts.size() == 5; }
    // A character fills the active part and moves on when it is full; delete steps back over an
    // empty part; clear empties everything.
    DateDraft type(const KeyPress &press) const;
    // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:00" for a real date; the parts joined by "/" otherwise, which
    // validation refuses; none when nothing was typed.
    std::optional<QString> value() const;

    bool operator==(const DateDraft &) const = default;
};

} // namespace kiosk
