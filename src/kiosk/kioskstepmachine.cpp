#include "kiosk/kioskstepmachine.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "kiosk/kioskjson.h"
#include "kiosk/kioskstrings.h"
#include "kiosk/kioskticketerrors.h"
#include "kiosk/kioskvalidation.h"

namespace kiosk {

namespace {

EditingValue caretAtEnd(const QString &text)
{
    return {text, int(text.size()), int(text.size())};
}

// A finger's selection held to the text, each end off the middle of a surrogate pair: a collapsed caret
// and the lower end move before the pair, the upper end after it, so an edit never splits a character.
EditingValue selectionIn(const QString &text, int start, int end)
{
    const int length = int(text.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    const auto insidePair = [&text](int at) {
        return at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate();
    };
    const auto snap = [&](int at, bool lower) { return insidePair(at) ? (lower ? at - 1 : at + 1) : at; };
    const bool forward = start <= end;
    if (start == end) {
        start = end = snap(start, true);
    } else {
        start = snap(start, forward);
        end = snap(end, !forward);
    }
    return {text, start, end};
}

QCoro::Task<KioskResult<KioskIssuedTicket>> noClient()
{
    co_return KioskResult<KioskIssuedTicket>::failure({std::nullopt, QStringLiteral("no kiosk client")});
}

} // namespace

const KioskCustomerType *defaultCustomerType(const KioskServicesData *data)
{
    if (!data || data->customerTypes.empty())
        return nullptr;
    for (const KioskCustomerType &type : data->customerTypes) {
        if (type.isDefault)
            return &type;
    }
    return &data->customerTypes.front();
}

KioskStepMachine::KioskStepMachine(KioskApi *api, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
    m_idleTimer = m_clock->createTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &ClockTimer::timeout, this, [this] {
        if (alive())
            restart();
    });
    m_countdownTimer = m_clock->createTimer(this);
    connect(m_countdownTimer, &ClockTimer::timeout, this, &KioskStepMachine::countdownTick);
}

KioskStepMachine::~KioskStepMachine()
{
    m_idleTimer->stop();
    m_countdownTimer->stop();
}

bool KioskStepMachine::alive() const
{
    return !m_disposed && (!m_options.shown || m_options.shown());
}

const KioskServicesData *KioskStepMachine::data() const
{
    return m_options.data ? m_options.data() : nullptr;
}

bool KioskStepMachine::hidden(const QString &name) const
{
    const Json &list = at(m_options.config, "hiddenSteps");
    if (list.is_array()) {
        for (const Json &item : list) {
            if (item.is_string() && strOf(item) == name)
                return true;
        }
    }
    const Json cfg = stepCfg(name);
    const Json &enabled = at(cfg, "isEnabled");
    return enabled.is_boolean() && !enabled.get<bool>();
}

Json KioskStepMachine::stepCfg(const QString &name) const
{
    return mapOrEmpty(at(at(m_options.config, "steps"), name.toStdString().c_str()));
}

bool KioskStepMachine::priorityShown() const
{
    const Json cfg = stepCfg(QStringLiteral("priority"));
    const Json &enabled = at(cfg, "isEnabled");
    if (enabled.is_boolean() && !enabled.get<bool>())
        return false;
    const KioskServicesData *d = data();
    return d && !d->priorityChoices().empty();
}

bool KioskStepMachine::bookingHidden() const
{
    if (hidden(QStringLiteral("booking")))
        return true;
    const KioskServicesData *d = data();
    return !(d && d->anyBookableOnline());
}

KioskStep KioskStepMachine::firstStep() const
{
    if (welcomeShown())
        return KioskStep::welcome;
    return priorityShown() ? KioskStep::priority : KioskStep::services;
}

QString KioskStepMachine::defaultLanguage() const
{
    const Json &value = at(m_options.config, "defaultLanguage");
    return value.is_null() ? QStringLiteral("en") : strOf(value);
}

double KioskStepMachine::ticketMs() const
{
    const std::optional<double> seconds = numberOf(at(at(stepCfg(QStringLiteral("ticket")), "done"), "idleSeconds"));
    return std::round(seconds.value_or(kDefaultTicketSeconds) * 1000);
}

void KioskStepMachine::go(KioskStep step)
{
    m_step = step;
    Q_EMIT changed();
    touch();
}

void KioskStepMachine::touch()
{
    m_idleTimer->stop();
    if (m_disposed || m_step == firstStep() || m_step == KioskStep::ticket)
        return;
    m_idleTimer->start(kIdleMs);
}

bool KioskStepMachine::idleRunning() const
{
    return m_idleTimer->isActive();
}

bool KioskStepMachine::countdownRunning() const
{
    return m_countdownTimer->isActive();
}

void KioskStepMachine::restart(bool reload)
{
    m_countdownTimer->stop();
    m_idleTimer->stop();
    m_language = defaultLanguage();
    m_customerType.reset();
    m_servicePath.clear();
    m_service.reset();
    m_fields.clear();
    m_fieldIndex = 0;
    m_answers.clear();
    m_pendingAnswer = std::monostate();
    m_fieldText = {};
    m_dateDraft.reset();
    m_fieldError.reset();
    m_editingFromReview = false;
    m_ticket.reset();
    m_ticketError.reset();
    m_issuing = false;
    setBookingRef(QString());
    m_checkInError.reset();
    m_checkingIn = false;
    m_step = firstStep();
    Q_EMIT changed();
    if (reload && data() && m_options.refresh)
        m_options.refresh();
}

void KioskStepMachine::back()
{
    switch (m_step) {
    case KioskStep::welcome:
    case KioskStep::ticket:
        return;
    case KioskStep::priority:
        if (welcomeShown())
            go(KioskStep::welcome);
        return;
    case KioskStep::services:
        if (!m_servicePath.empty()) {
            m_servicePath.pop_back();
            Q_EMIT changed();
        } else if (priorityShown()) {
            go(KioskStep::priority);
        } else if (welcomeShown()) {
            go(KioskStep::welcome);
        }
        return;
    case KioskStep::requiredData:
        if (m_editingFromReview) {
            m_editingFromReview = false;
            go(KioskStep::review);
        } else if (m_fieldIndex <= 0) {
            go(KioskStep::services);
        } else {
            openField(m_fieldIndex - 1);
        }
        return;
    case KioskStep::review:
        if (m_fields.empty())
            go(KioskStep::services);
        else
            openField(int(m_fields.size()) - 1);
        return;
    case KioskStep::booking:
        go(m_stepBeforeBooking);
        return;
    }
}

void KioskStepMachine::onFooter(FooterKind kind)
{
    switch (kind) {
    case FooterKind::back:
        back();
        return;
    case FooterKind::startAgain:
        restart();
        return;
    case FooterKind::booking:
        m_stepBeforeBooking = m_step;
        setBookingRef(QString());
        m_checkInError.reset();
        Q_EMIT changed();
        go(KioskStep::booking);
        return;
    }
}

void KioskStepMachine::openField(int index)
{
    if (index < 0 || index >= int(m_fields.size()))
        return;
    const KioskRequiredField &field = m_fields[size_t(index)];
    const auto stored = m_answers.constFind(field.id);
    const AnswerValue value = stored != m_answers.constEnd() ? stored->value : AnswerValue();
    const AnswerKind kind = answerKind(field);
    m_fieldIndex = index;
    m_fieldError.reset();
    if (std::holds_alternative<std::monostate>(value) && kind == AnswerKind::several)
        m_pendingAnswer = QStringList();
    else
        m_pendingAnswer = value;
    m_fieldText = caretAtEnd(std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString());
    if (kind == AnswerKind::date || kind == AnswerKind::dateTime)
        m_dateDraft = DateDraft::from(value, kind == AnswerKind::dateTime);
    else
        m_dateDraft.reset();
    m_step = KioskStep::requiredData;
    Q_EMIT changed();
    touch();
}

void KioskStepMachine::setBookingRef(const QString &text)
{
    m_bookingRef = text;
    m_bookingText = caretAtEnd(text);
}

void KioskStepMachine::onBookingKey(const KeyPress &press)
{
    if (std::holds_alternative<NextKey>(press)) {
        UncaughtErrors::runDetached(checkIn());
        return;
    }
    m_bookingText = editValue(m_bookingText, press);
    if (m_bookingText.text != m_bookingRef)
        m_checkInError.reset();
    m_bookingRef = m_bookingText.text;
    Q_EMIT changed();
}

void KioskStepMachine::setBookingSelection(int start, int end)
{
    const EditingValue placed = selectionIn(m_bookingText.text, start, end);
    if (placed == m_bookingText)
        return;
    m_bookingText = placed;
    Q_EMIT changed();
}

void KioskStepMachine::scannedBooking(const QString &reference)
{
    setBookingRef(reference);
    m_checkInError.reset();
    Q_EMIT changed();
    touch();
    UncaughtErrors::runDetached(checkIn());
}

void KioskStepMachine::setLanguage(const QString &code)
{
    m_language = code;
    Q_EMIT changed();
}

void KioskStepMachine::afterLanguage(const QString &code)
{
    setLanguage(code);
    go(priorityShown() ? KioskStep::priority : KioskStep::services);
}

void KioskStepMachine::pickPriority(const std::optional<KioskCustomerType> &type)
{
    if (type) {
        m_customerType = type;
    } else {
        const KioskCustomerType *fallback = defaultCustomerType(data());
        m_customerType = fallback ? std::optional<KioskCustomerType>(*fallback) : std::nullopt;
    }
    go(KioskStep::services);
}

void KioskStepMachine::pickService(const KioskService &service)
{
    if (!service.shownSubServices().empty()) {
        m_servicePath.push_back(service);
        Q_EMIT changed();
        return;
    }
    m_service = service;
    m_ticketError.reset();
    m_fields.clear();
    for (const KioskRequiredField &field : service.fields) {
        if (field.isActive)
            m_fields.push_back(field);
    }
    m_answers.clear();
    m_editingFromReview = false;
    if (m_fields.empty())
        go(KioskStep::review);
    else
        openField(0);
}

const KioskRequiredField *KioskStepMachine::openFieldPtr() const
{
    if (m_fieldIndex < 0 || m_fieldIndex >= int(m_fields.size()))
        return nullptr;
    return &m_fields[size_t(m_fieldIndex)];
}

void KioskStepMachine::onKey(const KeyPress &press)
{
    if (std::holds_alternative<NextKey>(press)) {
        submitField();
        return;
    }
    m_fieldError.reset();
    if (m_dateDraft) {
        m_dateDraft = m_dateDraft->type(press);
    } else {
        const QString pending =
            std::holds_alternative<QString>(m_pendingAnswer) ? std::get<QString>(m_pendingAnswer) : QString();
        if (m_fieldText.text != pending)
            m_fieldText = caretAtEnd(pending);
        m_fieldText = editValue(m_fieldText, press);
        m_pendingAnswer = m_fieldText.text;
    }
    Q_EMIT changed();
}

void KioskStepMachine::setFieldSelection(int start, int end)
{
    const EditingValue placed = selectionIn(m_fieldText.text, start, end);
    if (placed == m_fieldText)
        return;
    m_fieldText = placed;
    Q_EMIT changed();
}

void KioskStepMachine::toggleOption(const QString &value)
{
    const KioskRequiredField *field = openFieldPtr();
    if (!field)
        return;
    QStringList items =
        std::holds_alternative<QStringList>(m_pendingAnswer) ? std::get<QStringList>(m_pendingAnswer) : QStringList();
    if (field->isSingleChoice())
        items = QStringList{value};
    else if (items.contains(value))
        items.removeAll(value);
    else
        items << value;
    m_pendingAnswer = items;
    m_fieldError.reset();
    Q_EMIT changed();
}

void KioskStepMachine::answerNow(const AnswerValue &value)
{
    m_pendingAnswer = value;
    Q_EMIT changed();
    submitField(value);
}

QString KioskStepMachine::requiredText() const
{
    const QString text = KioskStrings(m_options.uiStrings, m_language).t(QStringLiteral("field.required"));
    return text.isEmpty() ? QStringLiteral("—") : text;
}

void KioskStepMachine::submitField(const std::optional<AnswerValue> &given)
{
    const KioskRequiredField *field = openFieldPtr();
    if (!field)
        return;
    AnswerValue value;
    if (given) {
        value = *given;
    } else if (m_dateDraft) {
        const std::optional<QString> typed = m_dateDraft->value();
        value = typed ? AnswerValue(*typed) : AnswerValue();
    } else {
        value = m_pendingAnswer;
    }
    const std::optional<QString> error = validateAnswer(*field, value, defaultLanguage(), m_language, requiredText());
    if (error) {
        m_fieldError = *error;
        Q_EMIT changed();
        return;
    }
    if (std::holds_alternative<QString>(value))
        value = std::get<QString>(value).trimmed();
    m_answers.insert(field->id, KioskAnswer{*field, value});
    if (!m_editingFromReview && m_fieldIndex + 1 < int(m_fields.size())) {
        openField(m_fieldIndex + 1);
        return;
    }
    m_editingFromReview = false;
    go(KioskStep::review);
}

void KioskStepMachine::setDateAnswer(std::optional<QDate> day, std::optional<int> hour, std::optional<int> minute)
{
    const KioskRequiredField *field = openFieldPtr();
    if (!field)
        return;
    const AnswerKind kind = answerKind(*field);
    if (kind != AnswerKind::date && kind != AnswerKind::dateTime)
        return;
    const bool dateTime = kind == AnswerKind::dateTime;
    QStringList parts = m_dateDraft ? m_dateDraft->parts : DateDraft::empty(dateTime).parts;
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (day && day->isValid()) {
        parts[0] = two(day->day());
        parts[1] = two(day->month());
        parts[2] = QStringLiteral("%1").arg(day->year(), 4, 10, QLatin1Char('0'));
    }
    if (dateTime && parts.size() == 5) {
        if (hour)
            parts[3] = two(*hour);
        if (minute)
            parts[4] = two(*minute);
        const QTime now = m_clock->now().time();
        if (parts[3].isEmpty())
            parts[3] = two(now.hour());
        if (parts[4].isEmpty())
            parts[4] = two(now.minute() / 5 * 5);
    }
    m_fieldError.reset();
    m_dateDraft = DateDraft{parts, 0};
    Q_EMIT changed();
}

void KioskStepMachine::editFromReview(int index)
{
    if (index < 0 || index >= int(m_fields.size()))
        return;
    m_editingFromReview = true;
    openField(index);
}

void KioskStepMachine::filePickerOpened()
{
    m_picking = true;
    m_idleTimer->stop();
    Q_EMIT changed();
}

void KioskStepMachine::filePickerClosed(const std::optional<KioskFile> &file)
{
    m_picking = false;
    if (!alive())
        return;
    const KioskRequiredField *field = openFieldPtr();
    if (file && field) {
        m_pendingAnswer = *file;
        m_fieldError = validateAnswer(*field, *file, defaultLanguage(), m_language, requiredText());
    }
    Q_EMIT changed();
    touch();
}

KioskTicketRequest KioskStepMachine::ticketRequest() const
{
    KioskTicketRequest request;
    request.queueBranchServiceId = m_service ? m_service->queueBranchServiceId : QString();
    if (m_customerType) {
        request.customerTypeId = m_customerType->customerTypeId;
    } else if (const KioskCustomerType *fallback = defaultCustomerType(data())) {
        request.customerTypeId = fallback->customerTypeId;
    }
    request.languageCode = m_language;
    for (const KioskRequiredField &field : m_fields) {
        const auto answer = m_answers.constFind(field.id);
        if (answer == m_answers.constEnd() || answer->isEmpty())
            continue;
        std::optional<QString> fileName;
        if (const auto *file = std::get_if<KioskFile>(&answer->value))
            fileName = file->fileName;
        request.fieldValues.push_back(
            KioskFieldValue::forField(field, request.queueBranchServiceId, answerValue(answer->value), fileName));
    }
    return request;
}

QCoro::Task<> KioskStepMachine::getTicket()
{
    if (!m_service || m_issuing)
        co_return;
    m_issuing = true;
    m_ticketError.reset();
    Q_EMIT changed();

    const KioskServicesData *d = data();
    QString kioskId = d ? d->kioskId : QString();
    if (kioskId.isEmpty() && m_options.screenId)
        kioskId = m_options.screenId();
    KioskTicketRequest request = ticketRequest();
    KioskService service = *m_service;
    QPointer<KioskApi> api = m_api;
    QPointer<KioskStepMachine> self = this;
    // Named, not temporaries of the await: this compiler destroys those twice.
    std::function<QCoro::Task<KioskResult<KioskIssuedTicket>>()> action = [api, kioskId, request] {
        return api ? api->createTicket(kioskId, request) : noClient();
    };
    QPointer<QObject> owner = this;
    LogSink sink = m_options.log;
    KioskResult<KioskIssuedTicket> result = co_await retryOnce<KioskIssuedTicket>(action, owner, sink, m_clock);
    if (!self)
        co_return;
    if (result.ok()) {
        rememberLanguage(*result.value);
        if (!alive())
            co_return;
        showTicket(*result.value, service, QString());
        co_return;
    }
    log(QStringLiteral("❗ QMS kiosk: ticket failed: ") + result.error.toString(), 1);
    if (!alive())
        co_return;
    m_issuing = false;
    m_ticketError = ticketErrorMessage(result.error, m_language, false);
    Q_EMIT changed();
}

QCoro::Task<> KioskStepMachine::checkIn()
{
    const QString reference = m_bookingRef.trimmed();
    if (reference.isEmpty() || m_checkingIn)
        co_return;
    m_checkingIn = true;
    m_checkInError.reset();
    Q_EMIT changed();

    const KioskServicesData *d = data();
    const QString branchId = d ? d->branchId : QString();
    const QString language = m_language;
    QPointer<KioskApi> api = m_api;
    QPointer<KioskStepMachine> self = this;
    std::function<QCoro::Task<KioskResult<KioskIssuedTicket>>()> action = [api, reference, branchId, language] {
        return api ? api->checkInBooking(reference, branchId, language) : noClient();
    };
    QPointer<QObject> owner = this;
    LogSink sink = m_options.log;
    KioskResult<KioskIssuedTicket> result = co_await retryOnce<KioskIssuedTicket>(action, owner, sink, m_clock);
    if (!self)
        co_return;
    if (result.ok()) {
        rememberLanguage(*result.value);
        if (!alive())
            co_return;
        showTicket(*result.value, serviceFor(*result.value), reference);
        co_return;
    }
    log(QStringLiteral("❗ QMS kiosk: booking check-in failed: ") + result.error.toString(), 1);
    if (!alive())
        co_return;
    m_checkingIn = false;
    m_checkInError = ticketErrorMessage(result.error, m_language, true);
    Q_EMIT changed();
}

void KioskStepMachine::showTicket(const KioskIssuedTicket &issued, const KioskService &service,
                                  const QString &typedReference)
{
    const bool isCheckIn = !typedReference.isEmpty();
    if (m_options.printTicket)
        m_options.printTicket(issued, service, isCheckIn);
    if (isCheckIn)
        m_checkingIn = false;
    else
        m_issuing = false;
    std::optional<QString> reference = issued.ticketReference;
    if (isCheckIn && (!reference || reference->isEmpty()))
        reference = typedReference;
    m_ticket = KioskTicket{service, issued.displayNumber(), issued.waitingTicketsAhead, issued.estimatedWaitingMinutes,
                           reference};
    // Set directly: an idle time-out already running keeps running.
    m_step = KioskStep::ticket;
    Q_EMIT changed();
    startCountdown();
    if (m_options.refresh)
        m_options.refresh();
}

KioskService KioskStepMachine::serviceFor(const KioskIssuedTicket &ticket) const
{
    if (const KioskServicesData *d = data()) {
        if (const KioskService *found = d->findService(ticket.queueBranchServiceId))
            return *found;
    }
    Json names = Json::array();
    for (const QString &code : ticket.serviceTextOrder)
        names.push_back({{"languageCode", code.toStdString()}, {"text", ticket.serviceText.value(code).toStdString()}});
    Json map = Json::object();
    map["queueBranchServiceId"] = ticket.queueBranchServiceId.toStdString();
    map["serviceText"] = names;
    map["ticketNumberConfigs"] =
        Json::array({{{"ticketPrefix", ticket.ticketPrefix.toStdString()}, {"isActive", true}}});
    return KioskService::fromJson(map);
}

void KioskStepMachine::rememberLanguage(const KioskIssuedTicket &ticket)
{
    for (const QString &key : {ticket.ticketId, ticket.ticketReference.value_or(QString())}) {
        if (key.isEmpty())
            continue;
        if (!m_ticketLanguages.contains(key))
            m_ticketLanguageOrder << key;
        m_ticketLanguages.insert(key, m_language);
    }
    while (m_ticketLanguageOrder.size() > kRememberedTickets)
        m_ticketLanguages.remove(m_ticketLanguageOrder.takeFirst());
}

void KioskStepMachine::startCountdown()
{
    m_countdownTimer->stop();
    m_countdownTotal = ticketMs();
    m_countdownStart = m_clock->monotonicMs();
    m_countdown = 1.0;
    m_countdownTimer->start(kCountdownTickMs);
}

void KioskStepMachine::countdownTick()
{
    if (!alive()) {
        m_countdownTimer->stop();
        return;
    }
    // A time of zero or less is over at once, not a countdown that never ends.
    const double elapsed = double(m_clock->monotonicMs() - m_countdownStart);
    const double fraction = m_countdownTotal > 0 ? 1.0 - elapsed / m_countdownTotal : 0.0;
    if (fraction > 0) {
        m_countdown = fraction;
        Q_EMIT changed();
        return;
    }
    m_countdownTimer->stop();
    restart();
}

void KioskStepMachine::dispose()
{
    m_disposed = true;
    m_idleTimer->stop();
    m_countdownTimer->stop();
}

} // namespace kiosk
