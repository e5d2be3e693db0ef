/*
 * Turns the kiosk's state into the one screen item standing on the canvas. State changes, attach
 * and orientation changes all go to scheduleBuild, which defers a single build; build then
 * replaces the screen with a new one for the current kind and step, or just moves the countdown of
 * a ticket screen that is otherwise unchanged. Taps travel back through callbacks into the step
 * machine or the widget state, whose changes lead to the next build. What must outlive a rebuild,
 * such as the calendar's month or the file picker's place, is therefore held in this object and
 * not in the screens.
 */
#include "kioskscreens/kioskdesignview.h"

#include <QTimer>

#include "base/uncaughterrors.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklanguages.h"
#include "kioskscreens/kioskcalendaritem.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskkeyboarditem.h"
#include "kioskscreens/kioskwelcome.h"
#include "kioskscreens/requireddatascreen.h"
#include "kioskscreens/reviewscreen.h"
#include "kioskscreens/servicesscreen.h"
#include "kioskscreens/ticketscreen.h"

namespace kioskscreens {

KioskDesignView::KioskDesignView(const ContentArgs &args, kiosk::QmsKioskWidgetState::Options options, QObject *parent)
    : QObject(parent), m_state(new kiosk::QmsKioskWidgetState(args, std::move(options), this))
{
    // Connected before start(), so a change signalled while starting already schedules a build.
    connect(m_state, &kiosk::QmsKioskWidgetState::changed, this, &KioskDesignView::scheduleBuild);
    m_state->start();
}

KioskDesignView::~KioskDesignView()
{
    // The screens' callbacks reach into the state: they go first.
    delete m_screen;
    // The state is a child of this object, so it is disposed here and destroyed later with the
    // other children.
    m_state->dispose();
}

QUrl KioskDesignView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Kioskscreens/KioskDesignStage.qml"));
}

void KioskDesignView::update(const ContentArgs &args)
{
    m_state->update(args);
}

// Hands the section over as JSON text; a missing section, or one that is not an object, becomes
// "{}".
QString KioskDesignView::background() const
{
    const OrderedJson section = kiosk::jget(m_state->design(), QStringLiteral("background"));
    return section.is_object() ? QString::fromStdString(section.dump()) : QStringLiteral("{}");
}

// Left-to-right until there is a machine, since the language comes from it.
bool KioskDesignView::rightToLeft() const
{
    const kiosk::KioskStepMachine *machine = m_state->machine();
    return machine && kiosk::dirOf(machine->language()) == Qt::RightToLeft;
}

void KioskDesignView::attach(QQuickItem *canvas, bool landscape)
{
    // Schedules a build even when nothing differs: build() does nothing while there is no canvas,
    // so this is what brings up the first screen.
    m_canvas = canvas;
    m_landscape = landscape;
    scheduleBuild();
}

void KioskDesignView::setLandscape(bool landscape)
{
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    scheduleBuild();
}

void KioskDesignView::touch()
{
    if (kiosk::KioskStepMachine *machine = m_state->machine())
        machine->touch();
}

void KioskDesignView::scheduleBuild()
{
    // Changes come in bursts and often from inside a tap on the screen being replaced: one build, later.
    if (m_buildPending)
        return;
    m_buildPending = true;
    // With `this` as the timer's context, the call is dropped if the view is destroyed first. The
    // flag is cleared before build(), so a change signalled during the build schedules another one
    // instead of being lost.
    QTimer::singleShot(0, this, [this] {
        m_buildPending = false;
        build();
    });
}

// Names everything a ticket screen draws apart from its countdown: language "en", number "A12", no
// reference, 3 ahead and portrait give "en|A12||3|0". Every other situation gives an empty key. A
// new value drawn on the ticket screen has to join the key, or its change would not be redrawn.
QString KioskDesignView::builtKey() const
{
    // Only the ticket's countdown changes without anything else drawn changing.
    const kiosk::KioskStepMachine *machine = m_state->machine();
    if (m_state->screenKind() != kiosk::KioskScreenKind::step || !machine ||
        machine->step() != kiosk::KioskStep::ticket || !machine->ticket())
        return {};
    const kiosk::KioskTicket &ticket = *machine->ticket();
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(machine->language(), ticket.number, ticket.reference.value_or(QString()))
        .arg(ticket.ahead)
        .arg(m_landscape);
}

KioskCtx KioskDesignView::context() const
{
    KioskCtx::Inputs in;
    in.design = m_state->design();
    in.config = m_state->config();
    // Until the assets are there, the strings and the folder keep the defaults of Inputs.
    if (const auto assets = m_state->assets()) {
        in.strings = assets->uiStrings;
        in.assetsFolder = assets->folder;
    }
    in.landscape = m_landscape;
    in.logoUrl = m_state->logoUrl();
    kiosk::KioskStepMachine *machine = m_state->machine();
    if (machine) {
        in.language = machine->language();
        // The callback is copied along with the context into screens, so it holds a guarded
        // pointer and does nothing once the machine is gone.
        QPointer<kiosk::KioskStepMachine> guarded(machine);
        in.onLanguage = [guarded](const QString &code) {
            if (guarded)
                guarded->setLanguage(code);
        };
    }
    const kiosk::KioskServicesData *data = m_state->feed() ? m_state->feed()->data() : nullptr;
    if (data) {
        in.branchCode = data->branchCode.value_or(QString());
        // The branch name may be a map by language, so a temporary context resolves it. This has
        // to come after the language and configuration are filled in, because t() uses both.
        in.branchName = KioskCtx(in).t(data->branchName);
    }
    return KioskCtx(in);
}

void KioskDesignView::build()
{
    if (!m_canvas)
        return;
    const QString key = builtKey();
    // A countdown tick lands here and updates the standing screen, without emitting changed() or
    // built(). Leaving the ticket step empties the key, which then no longer matches the one
    // stored for the ticket screen.
    if (auto *ticket = qobject_cast<TicketScreen *>(m_screen.data()); ticket && key == m_builtKey) {
        ticket->setProgress(m_state->machine()->countdown());
        return;
    }
    m_builtKey = key;
    if (m_screen) {
        // Deletion waits for the event loop, so the old screen is hidden at once; otherwise it
        // could show together with the new one.
        m_screen->setVisible(false);
        m_screen->deleteLater();
    }
    // Listeners hear of the change before the new context is made and the new screen exists;
    // built() follows at the end, even when no screen came out.
    Q_EMIT changed();
    const KioskCtx ctx = context();
    const kiosk::KioskScreenKind kind = m_state->screenKind();
    QQuickItem *screen = nullptr;
    if (kind == kiosk::KioskScreenKind::step) {
        screen = buildStep(ctx);
    } else if (const auto message = kioskMessage(ctx, kind, [this] { m_state->retry(); })) {
        screen = messageScreen(m_canvas, ctx, *message);
    }
    // May be null, when the kind has no message or the step lacks its data; the canvas then stays
    // without a screen until a later build.
    m_screen = screen;
    // Needed for the ticket screen, which is created without the canvas as its parent; an item
    // without a parent item is not drawn.
    if (m_screen)
        m_screen->setParentItem(m_canvas);
    Q_EMIT built();
}

// Gives null when the step cannot be drawn: no machine, no service to review, no ticket, or a
// field index out of range.
QQuickItem *KioskDesignView::buildStep(const KioskCtx &ctx)
{
    kiosk::KioskStepMachine *machine = m_state->machine();
    if (!machine)
        return nullptr;
    // The picker stands only on its question: a restart while it was open closes it and frees the dialog flag.
    if (machine->picking() && machine->step() != kiosk::KioskStep::requiredData)
        m_state->filePickerCancelled();
    // Shared by the callbacks below. A screen may still deliver a tap while it waits for deletion,
    // so each callback checks that the machine is alive.
    const QPointer<kiosk::KioskStepMachine> m(machine);
    const auto onFooter = [m](kiosk::FooterKind kind) {
        if (m)
            m->onFooter(kind);
    };
    const bool bookingHidden = machine->bookingHidden();
    // Null until the feed has data; the priority and services steps are then still built, with
    // empty lists.
    const kiosk::KioskServicesData *data = m_state->feed() ? m_state->feed()->data() : nullptr;
    switch (machine->step()) {
    case kiosk::KioskStep::welcome:
        return welcomeScreen(m_canvas, ctx, [m](const QString &code) {
            if (m)
                m->afterLanguage(code);
        });
    case kiosk::KioskStep::priority: {
        PriorityArgs args;
        if (data) {
            // The choices are pointers into the feed's data, so the screen is given copies that do
            // not depend on it.
            for (const kiosk::KioskCustomerType *type : data->priorityChoices())
                args.types.push_back(*type);
        }
        args.onPick = [m](const std::optional<kiosk::KioskCustomerType> &type) {
            if (m)
                m->pickPriority(type);
        };
        args.first = machine->firstStep() == kiosk::KioskStep::priority;
        args.bookingHidden = bookingHidden;
        args.onFooter = onFooter;
        return priorityScreen(m_canvas, ctx, std::move(args));
    }
    case kiosk::KioskStep::services: {
        ServicesScreenArgs args{ctx, {}, {}, false, bookingHidden, onFooter};
        // With no service picked yet the top level shows; otherwise the children of the last
        // service on the path. With path A, B the list is B's shown sub-services.
        const std::vector<const kiosk::KioskService *> shown =
            machine->servicePath().empty() ? (data ? data->shownServices() : std::vector<const kiosk::KioskService *>{})
                                           : machine->servicePath().back().shownSubServices();
        for (const kiosk::KioskService *service : shown)
            args.services.push_back(*service);
        args.onPick = [m](const kiosk::KioskService &service) {
            if (m)
                m->pickService(service);
        };
        // Inside a sub-level the screen is not the first, even when services is the first step,
        // because there is a level to go back to.
        args.first = machine->firstStep() == kiosk::KioskStep::services && machine->servicePath().empty();
        return new ServicesScreen(std::move(args), m_canvas);
    }
    case kiosk::KioskStep::requiredData:
        return buildRequiredData(ctx);
    case kiosk::KioskStep::review: {
        // There is nothing to review without a picked service, and dereferencing it below needs
        // one.
        if (!machine->service())
            return nullptr;
        ReviewScreen::Inputs in;
        in.service = *machine->service();
        in.fields = machine->fields();
        in.answers = machine->answers();
        in.onEdit = [m](int index) {
            if (m)
                m->editFromReview(index);
        };
        in.onGetTicket = [m] {
            // Getting a ticket finishes later, so it is started detached and the tap returns
            // without waiting. Progress and failure reach the screen through issuing() and
            // ticketError() on a later build.
            if (m)
                UncaughtErrors::runDetached(m->getTicket());
        };
        in.onFooter = onFooter;
        in.busy = machine->issuing();
        in.error = machine->ticketError();
        return new ReviewScreen(ctx, std::move(in), m_canvas);
    }
    case kiosk::KioskStep::ticket:
        if (!machine->ticket())
            return nullptr;
        // Takes the countdown as it stands now; later ticks arrive through setProgress in build().
        return new TicketScreen(ctx, *machine->ticket(), machine->countdown(), [m] {
            if (m)
                m->restart();
        });
    case kiosk::KioskStep::booking: {
        BookingScreen::Inputs in;
        in.controller = machine->bookingText();
        in.onKey = [m](const kiosk::KeyPress &press) {
            if (m)
                m->onBookingKey(press);
        };
        in.onSelect = [m](const kiosk::EditingValue &value) {
            if (m)
                m->setBookingSelection(value.selectionStart, value.selectionEnd);
        };
        in.onFooter = onFooter;
        in.busy = machine->checkingIn();
        in.error = machine->checkInError();
        // The screen comes first because it decides where the keyboard goes and supplies the key
        // handler; the keyboard is then put into its slot and goes away with it.
        auto *screen = new BookingScreen(ctx, std::move(in), m_canvas);
        const BookingScreen::KeyboardArea area = screen->keyboardArea();
        if (QQuickItem *slot = screen->keyboardSlot()) {
            kiosk::KeyboardOptions options;
            options.kind = kiosk::KeyboardKind::reference;
            options.nextLabel = area.nextLabel;
            // The keyboard's state is asked for by name from m_inputs, which belongs to this view,
            // because the keyboard item itself is made anew on every build. The rectangle starts
            // at 0, 0 since it is relative to the slot.
            auto *keyboard =
                new KioskKeyboardItem(slot, ctx, m_inputs.keyboard(QStringLiteral("booking"), ctx, options), options,
                                      screen->onKey(), QRectF(QPointF(0, 0), area.rect.size()));
            // The screen decides how the keyboard looks and whether it reacts; both are set on the
            // item from outside.
            keyboard->setOpacity(area.opacity);
            keyboard->setEnabled(area.enabled);
        }
        return screen;
    }
    }
    return nullptr;
}

QQuickItem *KioskDesignView::buildRequiredData(const KioskCtx &ctx)
{
    kiosk::KioskStepMachine *machine = m_state->machine();
    const int index = machine->fieldIndex();
    // With three fields the valid indexes are 0 to 2; anything else gives no screen rather than
    // reading past the end.
    if (index < 0 || index >= int(machine->fields().size()))
        return nullptr;
    // While a file is being picked, the picker takes the place of the whole question. Moving
    // within it stores the new place here and schedules a build, which draws the picker again at
    // that place.
    if (machine->picking()) {
        return filePickerScreen(m_canvas, ctx, m_state, machine->fields()[size_t(index)], m_filePlace,
                                [self = QPointer<KioskDesignView>(this)](const FilePickerPlace &place) {
                                    if (self) {
                                        self->m_filePlace = place;
                                        self->scheduleBuild();
                                    }
                                });
    }
    // Reached once the question shows without the picker, so the next opening starts from the
    // default place and not where the last one ended.
    m_filePlace = {};
    const QPointer<kiosk::KioskStepMachine> m(machine);
    RequiredDataArgs args;
    args.field = machine->fields()[size_t(index)];
    args.index = index;
    args.total = int(machine->fields().size());
    args.current = machine->pendingAnswer();
    args.controller = machine->fieldText();
    args.dateDraft = machine->dateDraft();
    args.error = machine->fieldError();
    args.onKey = [m](const kiosk::KeyPress &press) {
        if (m)
            m->onKey(press);
    };
    args.onSelect = [m](const kiosk::EditingValue &value) {
        if (m)
            m->setFieldSelection(value.selectionStart, value.selectionEnd);
    };
    args.onToggle = [m](const QString &value) {
        if (m)
            m->toggleOption(value);
    };
    args.onYesNo = [m](bool yes) {
        if (m)
            m->answerNow(kiosk::AnswerValue(yes));
    };
    QPointer<kiosk::QmsKioskWidgetState> state(m_state);
    // Picking a file goes through the widget state, not the machine, so it has a guarded pointer
    // of its own.
    args.onPickFile = [state] {
        if (state)
            state->pickFile();
    };
    // The day and the time are answered separately: a picked day passes no time, and a time step
    // passes nullopt for the day, so each callback reports just the part that was touched.
    args.onDay = [m](const QDate &day) {
        if (m)
            m->setDateAnswer(day);
    };
    args.onTime = [m](int hour, int minute) {
        if (m)
            m->setDateAnswer(std::nullopt, hour, minute);
    };
    args.onNext = [m] {
        if (m)
            m->submitField();
    };
    args.onFooter = [m](kiosk::FooterKind kind) {
        if (m)
            m->onFooter(kind);
    };
    auto *screen = new RequiredDataScreen(ctx, std::move(args), m_canvas);
    // The inputs drawn by their own items go into the areas the screen keeps for them, each time it lays
    // its body out again.
    const auto placeInputs = [this, screen] {
        const KioskCtx &c = screen->context();
        for (const InputArea &area : screen->inputAreas()) {
            // An area without a slot has nowhere to put an item.
            if (!area.slot)
                continue;
            const QRectF rect(QPointF(0, 0), area.slot->size());
            switch (area.kind) {
            case InputAreaKind::keyboard:
                new KioskKeyboardItem(area.slot, c, m_inputs.keyboard(area.identity, c, area.keyboard), area.keyboard,
                                      area.onKey, rect);
                break;
            case InputAreaKind::calendar:
                // The month and view come from m_inputs by the area's identity, so they last when
                // the calendar is rebuilt after a tap. The same bounds go to the state and to the
                // item, which keeps the two in agreement.
                new KioskCalendarItem(area.slot, c,
                                      m_inputs.calendar(area.identity, area.value, {area.earliest, area.latest}),
                                      area.value, {area.earliest, area.latest}, area.onDay, rect);
                break;
            case InputAreaKind::timePicker:
                // Has no state to fetch: the hour and minute shown are the area's own, and each
                // step comes back through onTime.
                new KioskTimePickerItem(area.slot, c, area.hour, area.minute, area.onTime, rect);
                break;
            }
        }
    };
    // The screen is both sender and context, so the connection ends with it. A layout done in its
    // constructor came before this connection and is not heard, which is why the areas are filled
    // once directly below.
    connect(screen, &RequiredDataScreen::laidOut, screen, placeInputs);
    placeInputs();
    return screen;
}

ContentViewType kioskDesignView()
{
    ContentViewType view;
    view.component = KioskDesignView::component();
    // The controller is created without a parent and with default options; later arguments reach
    // the same object through update.
    view.create = [](const ContentArgs &args) -> QObject * { return new KioskDesignView(args); };
    view.update = [](QObject *controller, const ContentArgs &args) {
        // A controller of another type is ignored.
        if (auto *view = qobject_cast<KioskDesignView *>(controller))
            view->update(args);
    };
    return view;
}

void registerKioskDesignView()
{
    // The name is the key under which content asks for this view, so changing it would leave such
    // content without a match.
    ContentViewRegistry::instance().registerView(QStringLiteral("qms-kiosk-design"), kioskDesignView());
}

} // namespace kioskscreens
