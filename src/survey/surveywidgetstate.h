#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "survey/answerconditions.h"
#include "survey/presurveywizard.h"
#include "survey/surveymodel.h"

class ClockTimer;

// The flow of one survey view: pages, answers, pre-survey choices, language, the idle and
// thank-you timers, time spent, and handing the finished pass to the submission queue. Every
// decision is here; the pages only draw what it says and call its actions.
//
// Pages: 0 welcome, 1 language, 2 pre-survey steps, 3 .. n + 2 the questions, n + 3 thank-you.
// A page that is not to be shown is drawn empty and the view reports it with emptyPageDrawn()
// after its frame. All timers run on Clock::instance(); the object is the weak reference every
// delayed action checks, so a removed survey does nothing later.
class SurveyWidgetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(int questionCount READ questionCount CONSTANT)
    Q_PROPERTY(int thankYouPage READ thankYouPage CONSTANT)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageCodeChanged)
    Q_PROPERTY(bool isRtl READ isRtl NOTIFY languageCodeChanged)
    Q_PROPERTY(bool idlePromptShowing READ idlePromptShowing NOTIFY idlePromptChanged)
    Q_PROPERTY(int idleCountdownSeconds READ idleCountdownSeconds NOTIFY idlePromptChanged)
    Q_PROPERTY(QString departmentId READ departmentIdText NOTIFY choicesChanged)
    Q_PROPERTY(QString serviceId READ serviceIdText NOTIFY choicesChanged)
    Q_PROPERTY(QString employeeId READ employeeIdText NOTIFY choicesChanged)
    Q_PROPERTY(PreSurveyWizard *preSurveyWizard READ preSurveyWizard CONSTANT)

public:
    enum class PageKind { welcome, language, preSurvey, question, thankYou, empty };
    Q_ENUM(PageKind)

    // Called once per submitted pass when the queue has answered: the answers keyed by display
    // order as text, and whether the pass was saved.
    using OnSubmitted = std::function<void(const std::vector<std::pair<QString, SurveyAnswer>> &answers, bool saved)>;

    static constexpr qint64 kDefaultIdleMs = 30000;
    static constexpr int kIdlePromptSeconds = 10;
    static constexpr qint64 kDefaultThankYouMs = 5000;
    static constexpr qint64 kAutoAdvanceMs = 350;
    static constexpr int kPageAnimationMs = 300;
    // Longer waits are held here: the system timer counts milliseconds in an int.
    static constexpr qint64 kMaxTimerMs = INT_MAX;

    SurveyWidgetState(SurveyModel survey, QString languageCode, OnSubmitted onSubmitted = {},
                      QObject *parent = nullptr);
    // Cancels every timer; an open pass is dropped, not submitted.
    ~SurveyWidgetState() override;

    // The view rebuilt with the same key: the pages read the new survey, while the questions, the
    // pre-survey choices and the fall-back language stay those of the first build.
    void setSurvey(SurveyModel survey);
    const SurveyModel &survey() const { return m_survey; }
    // The active questions, in display order.
    const std::vector<QuestionModel> &questions() const { return m_questions; }

    int currentPage() const { return m_currentPage; }
    int questionCount() const { return int(m_questions.size()); }
    int pageCount() const { return questionCount() + 4; }
    int thankYouPage() const { return questionCount() + 3; }
    QString languageCode() const { return m_languageCode; }
    bool isRtl() const { return m_languageCode == QLatin1String("ar"); }
    bool idlePromptShowing() const { return m_idlePromptShowing; }
    int idleCountdownSeconds() const { return m_idleCountdown; }

    // What a page shows; empty for pages 0 to 2 when they are not shown.
    Q_INVOKABLE SurveyWidgetState::PageKind pageKind(int page) const;
    Q_INVOKABLE bool isQuestionPage(int page) const { return page >= 3 && page < thankYouPage(); }
    // The question of a question page, else nullptr.
    const QuestionModel *questionForPage(int page) const;
    // The view drew an empty page: once the frame is out it passes on (if that page is still
    // current).
    Q_INVOKABLE void emptyPageDrawn(int page);

    // What a question page is given.
    Q_INVOKABLE int questionNumber(int page) const { return page - 2; }
    Q_INVOKABLE bool canAdvance(int page) const;
    Q_INVOKABLE bool isLast(int page) const { return page == thankYouPage() - 1; }
    Q_INVOKABLE bool hasBack(int page) const { return isQuestionPage(page) && page != 3; }
    Q_INVOKABLE bool hasSkip(int page) const;
    std::optional<SurveyAnswer> answer(int displayOrder) const;
    // The answer for QML: null, a text, a number or a list of texts.
    Q_INVOKABLE QVariant answerValue(int displayOrder) const;

    // The text of a text question (its editing field's whole content); every change stores it as
    // the answer.
    Q_INVOKABLE QString text(int displayOrder) const;
    Q_INVOKABLE void setText(int displayOrder, const QString &text);

    // The pages' actions.
    Q_INVOKABLE void start() { goNext(); }
    Q_INVOKABLE void pickLanguage(const QString &code);
    void selectDepartment(const std::optional<QString> &id);
    void selectService(const std::optional<QString> &id);
    void selectEmployee(const std::optional<QString> &id);
    Q_INVOKABLE void goNext();
    Q_INVOKABLE void goBack();
    // None clears the answer. Restarts the idle wait; an optional auto-advance question moves on
    // 350 ms later.
    void setAnswer(const QuestionModel &question, std::optional<SurveyAnswer> value);
    // The same by display order, with the answer as QML gives it (null or undefined clears; a list
    // becomes the list of its texts).
    Q_INVOKABLE void setAnswerValue(int displayOrder, const QVariant &value);
    // "I'm still here" on the idle popup.
    Q_INVOKABLE void stillHere();
    // Enter or numpad Enter (Qt::Key_Return, Qt::Key_Enter) pressed: true when the survey took it.
    Q_INVOKABLE bool handleHardwareKey(int key);

    PreSurveyWizard *preSurveyWizard() const { return m_wizard; }
    const PreSurveyChoices &choices() const { return m_choices; }
    const std::map<int, SurveyAnswer> &answers() const { return m_answers; }
    const std::map<int, qint64> &timeSpentMs() const { return m_timeSpentMs; }
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    bool submittedThisPass() const { return m_submittedThisPass; }
    bool submitInFlight() const { return m_submitInFlight; }
    // Whether the last page change went forward (goNext) rather than back.
    bool lastMoveForward() const { return m_lastMoveForward; }
    const AnswerConditions &conditions() const { return m_conditions; }

    // Configured seconds (negative counts as 0), else the default; held at kMaxTimerMs.
    qint64 effectiveQuestionTimeoutMs() const;
    qint64 effectiveThankYouDurationMs() const;

Q_SIGNALS:
    // animated: slide 300 ms with an ease-out curve; otherwise jump (the reset to page 0).
    void currentPageChanged(int page, bool animated);
    void languageCodeChanged();
    void answersChanged();
    void choicesChanged();
    void idlePromptChanged();
    // The transient message bar's text when a pass could not be saved.
    void submitFailed(const QString &message);

private:
    QString departmentIdText() const { return m_choices.departmentId.value_or(QString()); }
    QString serviceIdText() const { return m_choices.serviceId.value_or(QString()); }
    QString employeeIdText() const { return m_choices.employeeId.value_or(QString()); }
    bool isPageShown(int page) const;
    void goToPage(int target, bool forward);
    void startQuestionTimer();
    void onQuestionTimeout();
    void showTimeoutDialog();
    void closeTimeoutDialog(bool stayed);
    void startThankYouTimer();
    void resetSurvey();
    void submit(const QString &status = QStringLiteral("Complete"));
    void flushTimeSpent(int page);
    void cancelTimers();
    void setLanguage(const QString &code);

    SurveyModel m_survey;
    QString m_startLanguage;
    OnSubmitted m_onSubmitted;
    std::vector<QuestionModel> m_questions;
    QString m_languageCode;
    int m_currentPage = 0;
    std::map<int, SurveyAnswer> m_answers;
    std::map<int, QString> m_texts;
    PreSurveyChoices m_choices;
    AnswerConditions m_conditions;
    QPointer<ClockTimer> m_questionTimer;
    QPointer<ClockTimer> m_thankYouTimer;
    QPointer<ClockTimer> m_idleCountdownTimer;
    bool m_submitInFlight = false;
    bool m_submittedThisPass = false;
    bool m_idlePromptShowing = false;
    int m_idleCountdown = 0;
    int m_pass = 0; // counts passes, so a late answer of the queue touches only its own
    bool m_lastMoveForward = true;
    std::optional<QDateTime> m_startedAt;      // UTC wall time
    std::map<int, qint64> m_questionEnteredAt; // monotonic ms
    std::map<int, QDateTime> m_answeredAt;     // local wall time
    std::map<int, qint64> m_timeSpentMs;
    std::optional<QString> m_lastQuestionId;
    PreSurveyWizard *m_wizard = nullptr;
};
