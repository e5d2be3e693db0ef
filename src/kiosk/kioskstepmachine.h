#pragma once

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "kiosk/datedraft.h"
#include "kiosk/keypress.h"
#include "kiosk/kioskanswers.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskenums.h"
#include "kiosk/kiosklog.h"
#include "kiosk/kioskservices.h"

class Clock;
class ClockTimer;

namespace kiosk {

// What the ticket step shows.
struct KioskTicket {
    KioskService service;
    QString number;
    int ahead = 0;
    int waitMinutes = 0;
    std::optional<QString> reference;
};

// The first customer type marked default, else the first one, else none.
const KioskCustomerType *defaultCustomerType(const KioskServicesData *data);

// The visitor's way through the kiosk: which step is shown, every move between steps, the answers
// being given, the idle time-out, the ticket request, the booking check-in and the ticket
// countdown. Every timer runs on the clock; a change of anything the screens show emits changed().
class KioskStepMachine : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kIdleMs = 60000;
    static constexpr qint64 kCountdownTickMs = 200;
    static constexpr double kDefaultTicketSeconds = 15;
    // Tickets whose language is remembered for their call.
    static constexpr int kRememberedTickets = 400;

    struct Options {
        // The merged kiosk configuration and the UI-strings document.
        Json config = Json::object();
        Json uiStrings = Json::object();
        // The services payload held now, or none.
        std::function<const KioskServicesData *()> data;
        // A silent services fetch, not awaited.
        std::function<void()> refresh;
        // The view's screen id, else the stored one.
        std::function<QString()> screenId;
        // Whether the view is still shown; an empty function counts as shown.
        std::function<bool()> shown;
        // Queues the receipt of an issued ticket.
        std::function<void(const KioskIssuedTicket &, const KioskService &, bool checkIn)> printTicket;
        Clock *clock = nullptr;
        LogSink log;
    };

    KioskStepMachine(KioskApi *api, Options options, QObject *parent = nullptr);
    ~KioskStepMachine() override;

    void setApi(KioskApi *api) { m_api = api; }
    void setConfig(Json config) { m_options.config = std::move(config); }
    void setUiStrings(Json strings) { m_options.uiStrings = std::move(strings); }
    const Json &config() const { return m_options.config; }

    // Configuration reads.
    bool hidden(const QString &name) const;
    Json stepCfg(const QString &name) const;
    bool welcomeShown() const { return !hidden(QStringLiteral("welcome")); }
    bool priorityShown() const;
    bool bookingHidden() const;
    KioskStep firstStep() const;
    QString defaultLanguage() const;
    // The ticket step's time in whole milliseconds.
    double ticketMs() const;

    // Moves between steps.
    void go(KioskStep step);
    // Every touch restarts the idle time-out.
    void touch();
    void restart(bool reload = true);
    void back();
    void onFooter(FooterKind kind);
    void openField(int index);
    void setBookingRef(const QString &text);
    void onBookingKey(const KeyPress &press);
    // The caret or selection a finger placed in the booking field (anchor, then caret).
    void setBookingSelection(int start, int end);
    // A scanned reference: into the booking field, error cleared, checked in.
    void scannedBooking(const QString &reference);

    // The visitor's answers.
    void setLanguage(const QString &code);
    void afterLanguage(const QString &code);
    void pickPriority(const std::optional<KioskCustomerType> &type);
    void pickService(const KioskService &service);
    void onKey(const KeyPress &press);
    // The caret or selection a finger placed in the answer field (anchor, then caret).
    void setFieldSelection(int start, int end);
    void toggleOption(const QString &value);
    // A yes/no or other direct answer: pending, then confirmed at once.
    void answerNow(const AnswerValue &value);
    void submitField(const std::optional<AnswerValue> &given = std::nullopt);
    void setDateAnswer(std::optional<QDate> day, std::optional<int> hour = std::nullopt,
                       std::optional<int> minute = std::nullopt);
    void editFromReview(int index);
    // The kiosk's own file picker opened and closed (with the file picked, if any).
    void filePickerOpened();
    void filePickerClosed(const std::optional<KioskFile> &file);

    // Tickets.
    QCoro::Task<> getTicket();
    QCoro::Task<> checkIn();
    void startCountdown();
    KioskService serviceFor(const KioskIssuedTicket &ticket) const;
    void rememberLanguage(const KioskIssuedTicket &ticket);
    QString ticketLanguage(const QString &key) const { return m_ticketLanguages.value(key); }
    const QHash<QString, QString> &ticketLanguages() const { return m_ticketLanguages; }

    // The view goes away: timers stop and replies still on their way are dropped.
    void dispose();

    // State the screens read.
    KioskStep step() const { return m_step; }
    const QString &language() const { return m_language; }
    const std::optional<KioskCustomerType> &customerType() const { return m_customerType; }
    const std::vector<KioskService> &servicePath() const { return m_servicePath; }
    const std::optional<KioskService> &service() const { return m_service; }
    const std::vector<KioskRequiredField> &fields() const { return m_fields; }
    int fieldIndex() const { return m_fieldIndex; }
    const QHash<QString, KioskAnswer> &answers() const { return m_answers; }
    const AnswerValue &pendingAnswer() const { return m_pendingAnswer; }
    const EditingValue &fieldText() const { return m_fieldText; }
    const std::optional<DateDraft> &dateDraft() const { return m_dateDraft; }
    const std::optional<QString> &fieldError() const { return m_fieldError; }
    bool editingFromReview() const { return m_editingFromReview; }
    const std::optional<KioskTicket> &ticket() const { return m_ticket; }
    double countdown() const { return m_countdown; }
    const QString &bookingRef() const { return m_bookingRef; }
    const EditingValue &bookingText() const { return m_bookingText; }
    KioskStep stepBeforeBooking() const { return m_stepBeforeBooking; }
    bool picking() const { return m_picking; }
    bool issuing() const { return m_issuing; }
    const std::optional<QString> &ticketError() const { return m_ticketError; }
    bool checkingIn() const { return m_checkingIn; }
    const std::optional<QString> &checkInError() const { return m_checkInError; }
    bool idleRunning() const;
    bool countdownRunning() const;

Q_SIGNALS:
    void changed();

private:
    bool alive() const;
    const KioskServicesData *data() const;
    const KioskRequiredField *openFieldPtr() const;
    QString requiredText() const;
    KioskTicketRequest ticketRequest() const;
    void showTicket(const KioskIssuedTicket &issued, const KioskService &service, const QString &typedReference);
    void countdownTick();
    void log(const QString &text, int level) const { logTo(m_options.log, text, level); }

    QPointer<KioskApi> m_api;
    Options m_options;
    Clock *m_clock = nullptr;
    ClockTimer *m_idleTimer = nullptr;
    ClockTimer *m_countdownTimer = nullptr;
    qint64 m_countdownStart = 0;
    double m_countdownTotal = 0;
    bool m_disposed = false;

    KioskStep m_step = KioskStep::welcome;
    QString m_language = QStringLiteral("en");
    std::optional<KioskCustomerType> m_customerType;
    std::vector<KioskService> m_servicePath;
    std::optional<KioskService> m_service;
    std::vector<KioskRequiredField> m_fields;
    int m_fieldIndex = 0;
    QHash<QString, KioskAnswer> m_answers;
    AnswerValue m_pendingAnswer;
    EditingValue m_fieldText;
    std::optional<DateDraft> m_dateDraft;
    std::optional<QString> m_fieldError;
    bool m_editingFromReview = false;
    std::optional<KioskTicket> m_ticket;
    double m_countdown = 1.0;
    QString m_bookingRef;
    EditingValue m_bookingText;
    KioskStep m_stepBeforeBooking = KioskStep::welcome;
    bool m_picking = false;
    bool m_issuing = false;
    std::optional<QString> m_ticketError;
    bool m_checkingIn = false;
    std::optional<QString> m_checkInError;
    QHash<QString, QString> m_ticketLanguages;
    QStringList m_ticketLanguageOrder; // oldest first
};

} // namespace kiosk
