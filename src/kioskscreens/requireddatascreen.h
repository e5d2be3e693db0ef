#pragma once

#include <QDate>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "kiosk/datedraft.h"
#include "kiosk/keypress.h"
#include "kiosk/kioskanswers.h"
#include "kiosk/kioskkeyboard.h"
#include "kiosk/kioskmetrics.h"
#include "kioskscreens/kioskctx.h"
#include "kioskscreens/kioskstepfooter.h"

namespace kioskscreens {

class KioskFrame;

// What the required-data screen shows and where each of the visitor's actions goes.
struct RequiredDataArgs {
    kiosk::KioskRequiredField field;
    int index = 0; // of the service's askable fields, from 0
    int total = 0;
    kiosk::AnswerValue current;     // the value being edited
    kiosk::EditingValue controller; // the text field's content
    std::optional<kiosk::DateDraft> dateDraft;
    std::optional<QString> error; // of the last failed submission
    std::function<void(const kiosk::KeyPress &)> onKey;
    // The caret or selection a finger placed in the text field: the new controller value.
    std::function<void(const kiosk::EditingValue &)> onSelect;
    std::function<void(const QString &)> onToggle;
    std::function<void(bool)> onYesNo;
    std::function<void()> onPickFile;
    std::function<void(const QDate &)> onDay;
    std::function<void(int hour, int minute)> onTime;
    std::function<void()> onNext;
    std::function<void(kiosk::FooterKind)> onFooter;
};

// An area of the body kept for an input drawn by its own item (keyboard, calendar, time picker), with what
// that item is made from. `slot` is an empty item of the area's size inside the body's fit box: the input goes
// in as its child and is scaled with the body.
enum class InputAreaKind { keyboard, calendar, timePicker };
struct InputArea {
    InputAreaKind kind = InputAreaKind::keyboard;
    QString identity; // the input's state lives while this stays the same
    QPointer<QQuickItem> slot;
    kiosk::KeyboardOptions keyboard;
    std::optional<QDate> value;
    std::optional<QDate> earliest;
    std::optional<QDate> latest;
    int hour = 0;
    int minute = 0;
    // Where the input's taps go: the keyboard's presses, the calendar's day, the time picker's time.
    std::function<void(const kiosk::KeyPress &)> onKey;
    std::function<void(const QDate &)> onDay;
    std::function<void(int hour, int minute)> onTime;
};

// Whether the field's value holds an answer of its kind.
bool hasAnswer(kiosk::AnswerKind kind, const kiosk::AnswerValue &current,
               const std::optional<kiosk::DateDraft> &dateDraft);
// Whether the visitor may go on: always for a field that is not required.
bool canGo(const kiosk::KioskRequiredField &field, const kiosk::AnswerValue &current,
           const std::optional<kiosk::DateDraft> &dateDraft);
// The "{n} / {total}" counter of the step configuration, "" unless it is enabled.
QString stepCounter(const KioskCtx &ctx, int index, int total);
// The time the picker starts at: the draft's hour and minute, else now with the minute rounded down to 5.
std::pair<int, int> pickerStart(const std::optional<kiosk::DateDraft> &dateDraft, const QDateTime &now);

// The screen that asks one required field, in the kiosk frame with a back button, the field's name as its
// heading and the control of the field's kind under it. It keeps nothing of its own: the kiosk state builds
// a new one on every change.
class RequiredDataScreen : public QQuickItem {
    Q_OBJECT
public:
    RequiredDataScreen(const KioskCtx &ctx, RequiredDataArgs args, QQuickItem *parent = nullptr);
    ~RequiredDataScreen() override;

    KioskFrame *frame() const { return m_frame; }
    const KioskCtx &context() const { return m_ctx; }
    // The areas kept for inputs of their own, renewed each time the frame rebuilds (see `laidOut`).
    const std::vector<InputArea> &inputAreas() const { return m_areas; }
    // The area of that kind on the canvas; empty when the screen has none.
    QRectF areaRect(InputAreaKind kind) const;
    QString validationText() const { return m_validation; }
    QString badgeText() const { return m_badge; }

Q_SIGNALS:
    // The body was built anew (also when the frame rebuilds for its language menu): the areas are new.
    void laidOut();

private:
    void buildLayers(QQuickItem *layer, const kiosk::FrameMetrics &metrics);
    QQuickItem *buildBody();

    KioskCtx m_ctx;
    RequiredDataArgs m_args;
    KioskFrame *m_frame = nullptr;
    std::vector<InputArea> m_areas;
    QString m_validation;
    QString m_badge;
};

} // namespace kioskscreens
