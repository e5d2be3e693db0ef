/*
 * Leads one visitor after another through a survey: opening pages 0 to 2, one page per active
 * question from page 3, then the thank-you page. goNext and goBack pick a page by the questions'
 * conditions and end in goToPage, which books time spent, signals the page and starts its timer.
 * Answers, texts and times are keyed by displayOrder; submit gathers them and must run before
 * resetSurvey clears them. An idle question raises a countdown prompt that ends in a restarted
 * timer or a reset. Submissions can outlast their pass, so m_pass tells the passes apart.
 */
#include "survey/surveywidgetstate.h"

#include <QStringList>

#include <algorithm>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "base/uncaughterrors.h"
#include "survey/presurveywizard.h"
#include "survey/submissionpayload.h"
#include "survey/surveycopy.h"
#include "survey/surveysubmissionqueue.h"

using Json = nlohmann::ordered_json;

namespace {

// The flow's diagnostics go to the console only, never to the day file.
void diagnostic(const QString &text)
{
    LogService::console(QStringLiteral("[SurveyWidget] ") + text, 3);
}

// No value gives the fallback, which is already in milliseconds: 45 becomes 45000, -5 becomes 0,
// none becomes fallbackMs.
qint64 secondsToTimerMs(std::optional<qint64> seconds, qint64 fallbackMs)
{
    if (!seconds)
        return fallbackMs;
    // Negative counts as 0, so the popup and the return still come; beyond the timer's range
    // the wait is held at its maximum.
    const qint64 s = std::max<qint64>(0, *seconds);
    // Compared in seconds, before the multiplication, so a huge setting cannot overflow qint64.
    if (s > SurveyWidgetState::kMaxTimerMs / 1000)
        return SurveyWidgetState::kMaxTimerMs;
    return s * 1000;
}

SubmissionQuestionKind submissionKind(QuestionType type)
{
    switch (type) {
    case QuestionType::text:
        return SubmissionQuestionKind::text;
    case QuestionType::numeric:
        return SubmissionQuestionKind::numeric;
    case QuestionType::star:
        return SubmissionQuestionKind::star;
    case QuestionType::emoji:
        return SubmissionQuestionKind::emoji;
    case QuestionType::multipleChoice:
        return SubmissionQuestionKind::multipleChoice;
    case QuestionType::unknown:
        break;
    }
    return SubmissionQuestionKind::unknown;
}

// Gives QML the stored answer in a native type. List items become their text forms; null and
// objects become an invalid QVariant, the same as no answer.
QVariant toVariant(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Must come before is_number(), which is true for integers as well and would turn them into
    // doubles.
    if (value.is_number_integer())
        return QVariant::fromValue(value.get<qint64>());
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_array()) {
        QStringList items;
        for (const Json &item : value)
            items.append(textForm(item));
        return items;
    }
    return QVariant();
}

// The way back from QML. An invalid or null value means "no answer" and makes setAnswer erase the
// entry, while an empty list is still an answer, an empty array.
std::optional<Json> fromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Json(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // A tapped 4.0 is stored as the integer 4; 2.5 stays a real.
        const double d = value.toDouble();
        // QML hands whole numbers over as reals; a star count stays an integer.
        if (d == double(qint64(d)))
            return Json(qint64(d));
        return Json(d);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Json list = Json::array();
        for (const QVariant &item : value.toList())
            list.push_back(item.toString().toStdString());
        return list;
    }
    default:
        break;
    }
    return Json(value.toString().toStdString());
}

// The parameters are taken by value because the coroutine goes on after submit() has returned;
// references would dangle across the co_await. The QPointer must be tested before done is called,
// since done works on the raw object.
QCoro::Task<> handToQueue(QPointer<SurveyWidgetState> self, Json payload, QString surveyId,
                          std::function<void(bool)> done)
{
    const bool saved = co_await SurveySubmissionQueue::instance().submit(std::move(payload));
    // A survey removed meanwhile does nothing with the answer.
    if (!self)
        co_return;
    diagnostic(QStringLiteral("submission ") + (saved ? QStringLiteral("saved") : QStringLiteral("lost")) +
               QStringLiteral(" for survey ") + surveyId);
    done(saved);
}

} // namespace

// m_languageCode is copied from m_startLanguage, as the parameter has been moved from by then;
// this relies on m_startLanguage being declared first.
SurveyWidgetState::SurveyWidgetState(SurveyModel survey, QString languageCode, OnSubmitted onSubmitted, QObject *parent)
    : QObject(parent), m_survey(std::move(survey)), m_startLanguage(std::move(languageCode)),
      m_onSubmitted(std::move(onSubmitted)), m_languageCode(m_startLanguage),
      m_conditions(m_questions, m_answers, m_choices)
{
    LocalizedText::setFallbackLanguage(m_survey.defaultLanguage);
    // Inactive questions get no page, so a page number counts active ones only: with questions 1
    // and 3 active and 2 inactive, question 3 is on page 4.
    for (const QuestionModel &question : m_survey.questions) {
        if (question.isActive)
            m_questions.push_back(question);
    }
    m_wizard = new PreSurveyWizard(this);
}

SurveyWidgetState::~SurveyWidgetState()
{
    // Covers the question and thank-you timers only; the prompt's countdown has to be stopped on
    // its own.
    cancelTimers();
    if (m_idleCountdownTimer)
        m_idleCountdownTimer->stop();
}

void SurveyWidgetState::setSurvey(SurveyModel survey)
{
    m_survey = std::move(survey);
    Q_EMIT answersChanged();
    Q_EMIT m_wizard->changed();
}

// With 4 active questions, pages 3 to 6 are questions and 7 is the thank-you page. An opening page
// that is switched off keeps its number and counts as empty, so the numbering does not depend on
// the configuration.
SurveyWidgetState::PageKind SurveyWidgetState::pageKind(int page) const
{
    if (page < 0 || page > thankYouPage())
        return PageKind::empty;
    if (page == thankYouPage())
        return PageKind::thankYou;
    if (isQuestionPage(page))
        return PageKind::question;
    if (!isPageShown(page))
        return PageKind::empty;
    return page == 0 ? PageKind::welcome : page == 1 ? PageKind::language : PageKind::preSurvey;
}

bool SurveyWidgetState::isPageShown(int page) const
{
    switch (page) {
    case 0:
        return m_survey.configuration.welcomeScreen.enabled;
    case 1:
        // One language leaves nothing to choose. surveyLanguages() falls back to the default
        // language alone, so a survey without configured languages hides this page too.
        return m_survey.surveyLanguages().size() >= 2;
    case 2:
        return m_survey.configuration.preSurveySteps.anyEnabled();
    default:
        return page >= 0 && page <= thankYouPage();
    }
}

// The pointer goes into m_questions and is null for pages that hold no question; callers use that
// null as their test for a question page.
const QuestionModel *SurveyWidgetState::questionForPage(int page) const
{
    return isQuestionPage(page) ? &m_questions[std::size_t(page - 3)] : nullptr;
}

// Moves on from a switched-off opening page once it is the current one. Each call advances one
// page, so several hidden pages in a row are left one after another as each is drawn.
void SurveyWidgetState::emptyPageDrawn(int page)
{
    // A page only passed over during a slide has no effect.
    if (page != m_currentPage || page > 2 || isPageShown(page))
        return;
    // The visitor had no choice to make, so the first language is set for them: a survey offering
    // only "de" switches to "de" here even if the flow started in another language.
    if (page == 1) {
        const QStringList languages = m_survey.surveyLanguages();
        if (!languages.isEmpty())
            setLanguage(languages.front());
    }
    goNext();
}

bool SurveyWidgetState::canAdvance(int page) const
{
    const QuestionModel *question = questionForPage(page);
    return question && m_conditions.isReadyToAdvance(*question);
}

bool SurveyWidgetState::hasSkip(int page) const
{
    const QuestionModel *question = questionForPage(page);
    return question && !question->isRequired && m_survey.configuration.allowSkip;
}

std::optional<SurveyAnswer> SurveyWidgetState::answer(int displayOrder) const
{
    const auto found = m_answers.find(displayOrder);
    if (found == m_answers.end())
        return std::nullopt;
    return found->second;
}

QVariant SurveyWidgetState::answerValue(int displayOrder) const
{
    const auto value = answer(displayOrder);
    return value ? toVariant(*value) : QVariant();
}

QString SurveyWidgetState::text(int displayOrder) const
{
    const auto found = m_texts.find(displayOrder);
    return found != m_texts.end() ? found->second : QString();
}

// Keeps the typed text in m_texts and passes it on as the question's answer. Clearing the field
// stores an empty string as the answer; it does not erase the entry. An order that matches no
// active question is ignored.
void SurveyWidgetState::setText(int displayOrder, const QString &text)
{
    const auto question = std::find_if(m_questions.begin(), m_questions.end(), [displayOrder](const QuestionModel &q) {
        return q.displayOrder == displayOrder;
    });
    if (question == m_questions.end())
        return;
    const auto found = m_texts.find(displayOrder);
    // Unchanged text returns early, so a field that merely reports its content again neither
    // restarts the idle timer nor moves the answer time.
    if (found != m_texts.end() && found->second == text)
        return;
    m_texts[displayOrder] = text;
    setAnswer(*question, Json(text.toStdString()));
}

void SurveyWidgetState::setLanguage(const QString &code)
{
    if (m_languageCode == code)
        return;
    m_languageCode = code;
    Q_EMIT languageCodeChanged();
    Q_EMIT m_wizard->changed();
}

void SurveyWidgetState::pickLanguage(const QString &code)
{
    setLanguage(code);
    goNext();
}

void SurveyWidgetState::selectDepartment(const std::optional<QString> &id)
{
    m_choices.departmentId = id;
    Q_EMIT choicesChanged();
}

void SurveyWidgetState::selectService(const std::optional<QString> &id)
{
    m_choices.serviceId = id;
    Q_EMIT choicesChanged();
}

void SurveyWidgetState::selectEmployee(const std::optional<QString> &id)
{
    m_choices.employeeId = id;
    Q_EMIT choicesChanged();
}

// Stores or, with no value, erases an answer together with its time. Either way the visitor has
// shown activity, so the idle timer starts afresh. Only a stored answer can lead to the automatic
// move.
void SurveyWidgetState::setAnswer(const QuestionModel &question, std::optional<SurveyAnswer> value)
{
    const int key = question.displayOrder;
    if (!value) {
        m_answers.erase(key);
        m_answeredAt.erase(key);
        startQuestionTimer();
        Q_EMIT answersChanged();
        return;
    }
    diagnostic(QStringLiteral("answered question %1 (%2): %3")
                   .arg(key)
                   .arg(enumText(question.questionType), textForm(*value)));
    m_answers[key] = std::move(*value);
    m_answeredAt[key] = Clock::instance()->now();
    startQuestionTimer();
    Q_EMIT answersChanged();

    // A required question waits for an explicit move, even if its type could advance by itself.
    if (question.isRequired || !isAutoAdvanceType(question))
        return;
    const auto position = std::find_if(m_questions.begin(), m_questions.end(),
                                       [key](const QuestionModel &q) { return q.displayOrder == key; });
    if (position == m_questions.end())
        return;
    // The index in m_questions plus the three opening pages. Two quick taps schedule two calls;
    // the first changes the page and the second then finds a different one and does nothing.
    const int page = int(position - m_questions.begin()) + 3;
    // The timer belongs to this object: a removed survey never moves on. A page that changed
    // meanwhile (Skip within the delay) is not advanced a second time.
    Clock::instance()->singleShot(kAutoAdvanceMs, this, [this, page] {
        if (m_currentPage == page)
            goNext();
    });
}

void SurveyWidgetState::setAnswerValue(int displayOrder, const QVariant &value)
{
    const auto question = std::find_if(m_questions.begin(), m_questions.end(), [displayOrder](const QuestionModel &q) {
        return q.displayOrder == displayOrder;
    });
    if (question != m_questions.end())
        setAnswer(*question, fromVariant(value));
}

// Moves to the next page whose question is to be asked, submitting when that is the thank-you
// page. It does not test whether the current question is ready, so callers have to, as
// handleHardwareKey does.
void SurveyWidgetState::goNext()
{
    const int n = questionCount();
    if (const QuestionModel *leaving = questionForPage(m_currentPage)) {
        // Checked before looking ahead, so a finish condition wins over any questions still to
        // come. The submission goes out before the page changes, while the question being left is
        // still current.
        if (const QuestionModel *watcher = m_conditions.finishIfTriggeredBy(leaving->displayOrder)) {
            diagnostic(QStringLiteral("finishConditions on question %1 matched after answering question %2 — ending "
                                      "survey early")
                           .arg(watcher->displayOrder)
                           .arg(leaving->displayOrder));
            submit(QStringLiteral("Complete"));
            goToPage(n + 3, true);
            return;
        }
    }
    int i = m_currentPage + 1;
    // Only question pages are tested. From page 3 with 4 questions, an unmet condition on page 4
    // leads to page 5; if none of the rest is to be asked, i reaches 7, the thank-you page.
    while (i >= 3 && i < n + 3) {
        const QuestionModel &question = m_questions[std::size_t(i - 3)];
        if (m_conditions.shouldAskQuestion(question))
            break;
        diagnostic(QStringLiteral("skipping question %1 — askConditions not met").arg(question.displayOrder));
        ++i;
    }
    // Tested for equality: a call on the thank-you page itself gives n + 4, which submits nothing
    // and is clamped back to n + 3.
    if (i == n + 3)
        submit(QStringLiteral("Complete"));
    goToPage(std::clamp(i, 0, n + 3), true);
}

// Passes over unasked questions as goNext does, but in reverse, and never submits. When no earlier
// question is to be asked the loop stops at page 2; from page 0 the clamp keeps it at 0.
void SurveyWidgetState::goBack()
{
    const int n = questionCount();
    int i = m_currentPage - 1;
    while (i >= 3 && i < n + 3) {
        if (m_conditions.shouldAskQuestion(m_questions[std::size_t(i - 3)]))
            break;
        --i;
    }
    goToPage(std::clamp(i, 0, n + 3), false);
}

// The common end of goNext and goBack. Timers are stopped and time is booked while m_currentPage
// still names the page being left; after the assignment the time would go to the wrong question.
void SurveyWidgetState::goToPage(int target, bool forward)
{
    cancelTimers();
    flushTimeSpent(m_currentPage);
    // The pass starts when the welcome page is first left. Returning to it and leaving again keeps
    // the first time; only resetSurvey clears it.
    if (m_currentPage == 0 && target > 0 && !m_startedAt)
        m_startedAt = Clock::instance()->nowUtc();
    m_currentPage = target;
    m_lastMoveForward = forward;
    if (const QuestionModel *question = questionForPage(target)) {
        // Overwrites an earlier entry time, so time spent elsewhere before a return to this
        // question is not counted. The total so far stays in m_timeSpentMs.
        m_questionEnteredAt[question->displayOrder] = Clock::instance()->monotonicMs();
        m_lastQuestionId = question->surveyQuestionId;
    }
    // The wizard is restarted before the signal, so listeners that draw page 2 find it in its new
    // state.
    if (target == 2)
        m_wizard->restart(forward);
    Q_EMIT currentPageChanged(target, true);
    if (isQuestionPage(target))
        startQuestionTimer();
    else if (target == thankYouPage())
        startThankYouTimer();
}

qint64 SurveyWidgetState::effectiveQuestionTimeoutMs() const
{
    return secondsToTimerMs(m_survey.configuration.idleTimeout(), kDefaultIdleMs);
}

qint64 SurveyWidgetState::effectiveThankYouDurationMs() const
{
    return secondsToTimerMs(m_survey.configuration.thankYouDuration(), kDefaultThankYouMs);
}

// Also serves as the restart: the one timer is created on first use, then stopped and started with
// the full timeout, read from the configuration each time.
void SurveyWidgetState::startQuestionTimer()
{
    if (!m_questionTimer) {
        m_questionTimer = Clock::instance()->createTimer(this);
        m_questionTimer->setSingleShot(true);
        connect(m_questionTimer, &ClockTimer::timeout, this, &SurveyWidgetState::onQuestionTimeout);
    }
    m_questionTimer->stop();
    m_questionTimer->start(effectiveQuestionTimeoutMs());
}

void SurveyWidgetState::onQuestionTimeout()
{
    const QuestionModel *question = questionForPage(m_currentPage);
    // The prompt may already be up, or the current page may hold no question; in both cases there
    // is nothing to ask the visitor.
    if (m_idlePromptShowing || !question)
        return;
    diagnostic(QStringLiteral("question %1 went idle (answered=%2) — showing prompt")
                   .arg(question->displayOrder)
                   .arg(m_conditions.isAnswered(*question) ? QStringLiteral("true") : QStringLiteral("false")));
    showTimeoutDialog();
}

void SurveyWidgetState::showTimeoutDialog()
{
    m_idlePromptShowing = true;
    m_idleCountdown = kIdlePromptSeconds;
    if (!m_idleCountdownTimer) {
        m_idleCountdownTimer = Clock::instance()->createTimer(this);
        // Ticks once a second, so unlike the other two timers it is not made single-shot. The
        // signal goes out before the test, so the prompt can show 0 before it closes.
        connect(m_idleCountdownTimer, &ClockTimer::timeout, this, [this] {
            m_idleCountdown = std::max(0, m_idleCountdown - 1);
            Q_EMIT idlePromptChanged();
            if (m_idleCountdown == 0)
                closeTimeoutDialog(false);
        });
    }
    m_idleCountdownTimer->start(1000);
    Q_EMIT idlePromptChanged();
}

void SurveyWidgetState::stillHere()
{
    if (m_idlePromptShowing)
        closeTimeoutDialog(true);
}

// Ends the prompt in one of two ways: the visitor stays on the same question with a new idle
// period, or the pass is given up and the flow returns to page 0.
void SurveyWidgetState::closeTimeoutDialog(bool stayed)
{
    if (m_idleCountdownTimer)
        m_idleCountdownTimer->stop();
    m_idlePromptShowing = false;
    Q_EMIT idlePromptChanged();
    if (stayed) {
        diagnostic(QStringLiteral("visitor confirmed they're still there — restarting the 30s timer"));
        startQuestionTimer();
        return;
    }
    diagnostic(QStringLiteral("idle countdown reached zero — quitting back to the start"));
    // A visitor who answered nothing leaves no submission. The submit must come before
    // resetSurvey, which empties the answers it reads.
    if (!m_answers.empty()) {
        diagnostic(QStringLiteral("visitor abandoned the survey with %1 answered question(s) — submitting as Abandoned")
                       .arg(m_answers.size()));
        submit(QStringLiteral("Incomplete"));
    }
    resetSurvey();
}

void SurveyWidgetState::startThankYouTimer()
{
    if (!m_thankYouTimer) {
        m_thankYouTimer = Clock::instance()->createTimer(this);
        m_thankYouTimer->setSingleShot(true);
        connect(m_thankYouTimer, &ClockTimer::timeout, this, [this] {
            diagnostic(QStringLiteral("thank-you page timed out — completed normally, returning to start"));
            resetSurvey();
        });
    }
    m_thankYouTimer->stop();
    m_thankYouTimer->start(effectiveThankYouDurationMs());
}

void SurveyWidgetState::cancelTimers()
{
    if (m_questionTimer)
        m_questionTimer->stop();
    if (m_thankYouTimer)
        m_thankYouTimer->stop();
}

// Prepares the flow for the next visitor. It sets page 0 directly instead of through goToPage, so
// no time is booked for the abandoned page, and it signals only after the state is cleared.
void SurveyWidgetState::resetSurvey()
{
    cancelTimers();
    m_texts.clear();
    m_startedAt.reset();
    m_questionEnteredAt.clear();
    m_answeredAt.clear();
    m_timeSpentMs.clear();
    m_lastQuestionId.reset();
    m_answers.clear();
    // Both flags are released even if a submission is still on its way; raising m_pass keeps that
    // late result from touching the new pass.
    m_submittedThisPass = false;
    m_submitInFlight = false;
    ++m_pass;
    setLanguage(m_startLanguage);
    m_currentPage = 0;
    m_lastMoveForward = true;
    Q_EMIT answersChanged();
    Q_EMIT currentPageChanged(0, false);
}

// Adds the time since the last booking to the question's total and moves the starting point to
// now. It can therefore run twice in a row, as in submit followed by goToPage, without counting
// anything twice: 8 s, then 0 s.
void SurveyWidgetState::flushTimeSpent(int page)
{
    const QuestionModel *question = questionForPage(page);
    if (!question)
        return;
    const auto entered = m_questionEnteredAt.find(question->displayOrder);
    if (entered == m_questionEnteredAt.end())
        return;
    const qint64 now = Clock::instance()->monotonicMs();
    const qint64 spent = now - entered->second;
    if (spent >= 0)
        m_timeSpentMs[question->displayOrder] += spent;
    entered->second = now;
}

// Takes a snapshot of the pass and hands it to the queue without waiting. One submission per pass
// gets through: going back from the thank-you page and forward again is ignored, and so is another
// try after a failed one.
void SurveyWidgetState::submit(const QString &status)
{
    if (m_submittedThisPass || m_submitInFlight) {
        diagnostic(QStringLiteral("submit() called again for the same pass — ignoring duplicate"));
        return;
    }
    m_submittedThisPass = true;
    m_submitInFlight = true;
    // Books the time on the current question first; otherwise the question being left would be
    // missing its last stretch.
    flushTimeSpent(m_currentPage);

    std::vector<std::pair<QString, SurveyAnswer>> answersByText;
    for (const auto &[order, value] : m_answers)
        answersByText.emplace_back(QString::number(order), value);

    FeedbackSubmissionPayload payload;
    payload.surveyId = m_survey.surveyId;
    // Every active question is listed with its options, also those unanswered or passed over; the
    // answers follow separately, keyed by displayOrder.
    for (const QuestionModel &question : m_questions) {
        SubmissionQuestion entry{
            question.surveyQuestionId, question.displayOrder, submissionKind(question.questionType), {}};
        for (const OptionGroupModel &group : question.optionGroups) {
            std::vector<SubmissionOption> options;
            for (const OptionModel &option : group.options)
                options.push_back({option.questionOptionId, option.optionValue});
            entry.optionGroups.push_back(std::move(options));
        }
        payload.questions.push_back(std::move(entry));
    }
    for (const auto &[order, value] : m_answers)
        payload.answers[order] = value;
    payload.language = m_languageCode;
    payload.departmentId = m_choices.departmentId;
    payload.serviceId = m_choices.serviceId;
    payload.employeeId = m_choices.employeeId;
    payload.startedAt = m_startedAt;
    payload.status = status;
    payload.lastQuestionId = m_lastQuestionId;
    payload.answeredAt = m_answeredAt;
    payload.timeSpentMs = m_timeSpentMs;

    diagnostic(QStringLiteral("submitting survey \"%1\" (%2) with %3 answered question(s), status=%4")
                   .arg(m_survey.name, m_survey.surveyId)
                   .arg(m_answers.size())
                   .arg(status));

    // Copied so the callback can tell whose result it holds. If pass 4 is reset while its
    // submission is under way, m_pass is 5 when the result comes, and the flag of pass 5 is left
    // alone.
    const int pass = m_pass;
    const QPointer<SurveyWidgetState> self(this);
    // Captures the raw this, which is valid only because handToQueue tests self before calling it.
    // The answers are captured by value, since m_answers may be cleared by then.
    auto done = [this, pass, answersByText](bool saved) {
        // Only this pass's flag: a new pass may already be under way.
        if (pass == m_pass)
            m_submitInFlight = false;
        if (m_onSubmitted)
            m_onSubmitted(answersByText, saved);
        if (!saved)
            Q_EMIT submitFailed(Copy::of(m_languageCode, QStringLiteral("submitFailed")));
    };
    UncaughtErrors::runDetached(handToQueue(self, payload.toJson(), m_survey.surveyId, done));
}

// True means the key was used to move on. Any other key, and Enter on a page without a question or
// with one not ready to advance, gives false and changes nothing.
bool SurveyWidgetState::handleHardwareKey(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const QuestionModel *question = questionForPage(m_currentPage);
    // A multi-line text keeps its Enter for a new line.
    if (!question || (question->questionType == QuestionType::text && question->isMultiline) ||
        !m_conditions.isReadyToAdvance(*question))
        return false;
    goNext();
    return true;
}
