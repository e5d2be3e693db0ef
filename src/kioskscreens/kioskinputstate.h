#pragma once

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

#include "kiosk/kioskcalendar.h"
#include "kiosk/kioskkeyboard.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

// A field's identity for its keyboard and calendar: the field id with the kiosk language, so that another
// field or another language starts them afresh.
QString inputStateKey(const QString &fieldId, const QString &language);

// The keyboard's and the calendar's own state (keyboard language, shift, page; month, view, year page),
// which outlives the screens rebuilt on every change: kept while the same key is asked for, made anew for
// another key.
class KioskInputStates {
public:
    std::shared_ptr<kiosk::KioskKeyboardModel> keyboard(const QString &key, const KioskCtx &ctx,
                                                        const kiosk::KeyboardOptions &options);
    // Opens on the value's month, else on today's (the process clock) moved into the bounds.
    std::shared_ptr<kiosk::CalendarState> calendar(const QString &key, const std::optional<QDate> &value,
                                                   const kiosk::CalendarBounds &bounds);
    void clear();

private:
    QString m_keyboardKey;
    std::shared_ptr<kiosk::KioskKeyboardModel> m_keyboard;
    QString m_calendarKey;
    std::shared_ptr<kiosk::CalendarState> m_calendar;
};

} // namespace kioskscreens
