/*
 * Caches one keyboard model and one calendar state, each under the key it was made for. The two
 * are independent: a new key for one leaves the other alone.
 */
#include "kioskscreens/kioskinputstate.h"

#include "base/clock.h"
#include "kiosk/kioskdesign.h"

namespace kioskscreens {

QString inputStateKey(const QString &fieldId, const QString &language)
{
    // The line break keeps the parts apart, so "a" with "bc" and "ab" with "c" give different
    // keys.
    return fieldId + QLatin1Char('\n') + language;
}

std::shared_ptr<kiosk::KioskKeyboardModel> KioskInputStates::keyboard(const QString &key, const KioskCtx &ctx,
                                                                      const kiosk::KeyboardOptions &options)
{
    // The context and options are read only when a model is made; a later call with the same key
    // gets the old model, whatever it passes.
    if (!m_keyboard || key != m_keyboardKey) {
        m_keyboardKey = key;
        m_keyboard = std::make_shared<kiosk::KioskKeyboardModel>(kiosk::jget(ctx.config(), QStringLiteral("languages")),
                                                                 ctx.strings(), options);
    }
    return m_keyboard;
}

std::shared_ptr<kiosk::CalendarState> KioskInputStates::calendar(const QString &key, const std::optional<QDate> &value,
                                                                 const kiosk::CalendarBounds &bounds)
{
    if (!m_calendar || key != m_calendarKey) {
        m_calendarKey = key;
        // Today's date and the bounds are likewise fixed here until the key changes or clear() is
        // called.
        m_calendar = std::make_shared<kiosk::CalendarState>(value, Clock::instance()->now().date(), bounds);
    }
    return m_calendar;
}

void KioskInputStates::clear()
{
    m_keyboardKey.clear();
    m_keyboard.reset();
    m_calendarKey.clear();
    m_calendar.reset();
}

} // namespace kioskscreens
