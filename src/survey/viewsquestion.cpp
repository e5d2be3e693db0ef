/*
 * Presents one page of a flow as the values a question view binds to, and passes input back to
 * that flow. Only the page number is kept here; the question, its answer and its text are looked
 * up in the flow on each read. The getters have fallbacks for a page without a question, so a view
 * can bind before a flow or page is set. Input goes to the flow under the question's display order
 * or model, and navigation is handed over to it as well.
 */
#include "survey/viewsquestion.h"

#include <QVariantMap>

#include <cmath>

#include "survey/surveycopy.h"
#include "survey/viewschoices.h"
#include "survey/viewskeyboard.h"
#include "survey/viewslook.h"

namespace {

// A JSON value that is null, a string or otherwise not a number gives the fallback; integers and
// reals both come back as double.
double numberOr(const nlohmann::ordered_json &value, double fallback)
{
    return value.is_number() ? value.get<double>() : fallback;
}

// Only the first option group counts for this view. The pointer leads into the question's model
// and is not owned.
const OptionGroupModel *firstGroup(const QuestionModel *question)
{
    return question && !question->optionGroups.empty() ? &question->optionGroups.front() : nullptr;
}

} // namespace

SurveyQuestionView::SurveyQuestionView(QObject *parent) : SurveyPageLook(parent) {}

// Both signals are needed, because the page's properties are split between them: the range listens
// to flowChanged, the answer to changed.
void SurveyQuestionView::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT flowChanged();
    Q_EMIT changed();
}

// A non-null result implies a flow, which is why callers that have tested the question use flow()
// without another check.
const QuestionModel *SurveyQuestionView::question() const
{
    return flow() ? flow()->questionForPage(m_page) : nullptr;
}

QString SurveyQuestionView::questionType() const
{
    const QuestionModel *q = question();
    if (!q)
        return QStringLiteral("unknown");
    const QString text = enumText(q->questionType);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

QString SurveyQuestionView::questionText() const
{
    const QuestionModel *q = question();
    return q ? q->questionText.of(languageCode()) : QString();
}

QVariant SurveyQuestionView::answer() const
{
    const QuestionModel *q = question();
    return q ? flow()->answerValue(q->displayOrder) : QVariant();
}

QString SurveyQuestionView::text() const
{
    const QuestionModel *q = question();
    return q ? flow()->text(q->displayOrder) : QString();
}

void SurveyQuestionView::setText(const QString &text)
{
    if (const QuestionModel *q = question())
        flow()->setText(q->displayOrder, text);
}

bool SurveyQuestionView::canAdvance() const
{
    return flow() && flow()->canAdvance(m_page);
}

// A required question keeps its Next button whatever its type; an optional one loses it only when
// its type advances by itself.
bool SurveyQuestionView::showNext() const
{
    const QuestionModel *q = question();
    return q && (q->isRequired || !isAutoAdvanceType(*q));
}

bool SurveyQuestionView::showSkip() const
{
    return flow() && flow()->hasSkip(m_page);
}

QString SurveyQuestionView::nextLabel() const
{
    return Copy::of(languageCode(),
                    flow() && flow()->isLast(m_page) ? QStringLiteral("submit") : QStringLiteral("next"));
}

QString SurveyQuestionView::skipLabel() const
{
    return Copy::of(languageCode(), QStringLiteral("skip"));
}

QString SurveyQuestionView::progressText() const
{
    return Copy::of(languageCode(), QStringLiteral("questionOf"),
                    {QString::number(questionNumber()), QString::number(questionCount())});
}

int SurveyQuestionView::questionNumber() const
{
    return flow() ? flow()->questionNumber(m_page) : 0;
}

int SurveyQuestionView::questionCount() const
{
    return flow() ? flow()->questionCount() : 0;
}

// A placeholder of blanks counts as missing: "   " trims to nothing and the standard text is
// shown.
QString SurveyQuestionView::fieldLabel() const
{
    const QuestionModel *q = question();
    const QString placeholder = q ? q->placeholder.of(languageCode()).trimmed() : QString();
    return placeholder.isEmpty() ? Copy::of(languageCode(), QStringLiteral("typeYourAnswer")) : placeholder;
}

bool SurveyQuestionView::multiline() const
{
    const QuestionModel *q = question();
    return q && q->isMultiline;
}

// 0 means no limit and also covers a missing question or length. A limit of 3000000000 is held to
// 2147483647 before the cast, which could not represent it.
int SurveyQuestionView::maxLength() const
{
    const QuestionModel *q = question();
    // Below 1 the keyboard has no limit; a limit past an int is none in practice.
    return q && q->maxLength && *q->maxLength > 0 ? int(std::min<qint64>(*q->maxLength, INT_MAX)) : 0;
}

// The definition's number wins. Otherwise stars start at 1 and other types at 0; maximum() falls
// back to 5 and 10 in the same way.
double SurveyQuestionView::minimum() const
{
    const QuestionModel *q = question();
    if (!q)
        return 0;
    return numberOr(q->minimumValue, q->questionType == QuestionType::star ? 1 : 0);
}

double SurveyQuestionView::maximum() const
{
    const QuestionModel *q = question();
    if (!q)
        return 10;
    return numberOr(q->maximumValue, q->questionType == QuestionType::star ? 5 : 10);
}

// Inactive options stay in the list with isActive false, so the view must look at that flag. A
// missing score becomes 0 and a missing emoji an empty string.
QVariantList SurveyQuestionView::options() const
{
    QVariantList list;
    const OptionGroupModel *group = firstGroup(question());
    if (!group)
        return list;
    for (const OptionModel &option : group->options) {
        QVariantMap map;
        map[QStringLiteral("optionValue")] = option.optionValue;
        map[QStringLiteral("label")] = option.optionText.of(languageCode());
        map[QStringLiteral("englishLabel")] = option.optionText.of(QStringLiteral("en"));
        map[QStringLiteral("score")] = numberOr(option.score, 0);
        map[QStringLiteral("emoji")] = option.emoji.value_or(QString());
        map[QStringLiteral("isActive")] = option.isActive;
        list.append(map);
    }
    return list;
}

bool SurveyQuestionView::single() const
{
    const OptionGroupModel *group = firstGroup(question());
    return !group || group->selectionType == SelectionType::single;
}

// The clamp comes before the cast so that a large 64-bit count cannot wrap. Without a group the
// answer is 1, in step with single().
int SurveyQuestionView::maxSelections() const
{
    const OptionGroupModel *group = firstGroup(question());
    return group ? int(std::clamp<qint64>(group->maximumSelections, 0, INT_MAX)) : 1;
}

// The order of the tests matters. With 3 and 3 the text is "chooseExactly"; with 2 and 4 it is
// "chooseBetween"; with 1 and 3 among five active options it is "chooseUpTo". Single choice, or a
// maximum of 1 or less, gives no hint.
QString SurveyQuestionView::hint() const
{
    const QuestionModel *q = question();
    const OptionGroupModel *group = firstGroup(q);
    if (!q || q->questionType != QuestionType::multipleChoice || !group ||
        group->selectionType == SelectionType::single || group->maximumSelections <= 1)
        return {};
    const qint64 min = group->minimumSelections, max = group->maximumSelections;
    const QString lang = languageCode();
    if (min == max)
        return Copy::of(lang, QStringLiteral("chooseExactly"), {QString::number(max)});
    if (min > 1)
        return Copy::of(lang, QStringLiteral("chooseBetween"), {QString::number(min), QString::number(max)});
    // Only active options are counted: a maximum of 4 with four active out of six limits nothing,
    // so the text becomes "chooseAllThatApply".
    qint64 active = 0;
    for (const OptionModel &option : group->options)
        active += option.isActive ? 1 : 0;
    if (max < active)
        return Copy::of(lang, QStringLiteral("chooseUpTo"), {QString::number(max)});
    return Copy::of(lang, QStringLiteral("chooseAllThatApply"));
}

QString SurveyQuestionView::chosenLabel() const
{
    return Copy::of(languageCode(), QStringLiteral("nChosen"), {QString::number(answer().toStringList().size())});
}

void SurveyQuestionView::report(const QVariant &value)
{
    const QuestionModel *q = question();
    if (!q)
        return;
    // The buttons of a range written in reals report reals (3.0, not 3); the value has lost its kind
    // on the way through QML, so it is stored here as what the buttons stand for.
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    // With a range from 1.0 to 5.0 shown as buttons, a tap on 3 is stored as the real 3.0. Ranges
    // that use the keypad, whole-number minimums and other question types take the general path
    // below.
    if (q->questionType == QuestionType::numeric && !minimumIsInteger() &&
        !SurveyChoices::usesKeypad(minimum(), maximum()) && isNumber && value.typeId() != QMetaType::QString) {
        flow()->setAnswer(*q, SurveyAnswer(number));
        return;
    }
    flow()->setAnswerValue(q->displayOrder, value);
}

void SurveyQuestionView::next()
{
    if (flow())
        flow()->goNext();
}

// Moves on by the same call as next(); the stored answer is not touched here.
void SurveyQuestionView::skip()
{
    if (flow())
        flow()->goNext();
}

// Looks at the text stored in the flow, so what was typed must have gone through setText first.
void SurveyQuestionView::enter()
{
    if (!text().trimmed().isEmpty())
        next();
}

bool SurveyQuestionView::showBack() const
{
    return flow() && flow()->hasBack(page());
}

void SurveyQuestionView::back()
{
    if (flow())
        flow()->goBack();
}

// The variant's type tells plainNumber how the range was written: 10.0 goes in as a double, 10 as
// a 64-bit integer. A fallback counts as whole.
QString SurveyQuestionView::minimumText() const
{
    const QuestionModel *q = question();
    const bool real = q && q->minimumValue.is_number_float();
    return SurveyNumericInput::plainNumber(real ? QVariant(minimum()) : QVariant(qint64(minimum())));
}

QString SurveyQuestionView::maximumText() const
{
    const QuestionModel *q = question();
    const bool real = q && q->maximumValue.is_number_float();
    return SurveyNumericInput::plainNumber(real ? QVariant(maximum()) : QVariant(qint64(maximum())));
}

// A missing or non-numeric minimum counts as an integer, in line with the whole fallbacks 0 and 1.
// report() relies on this to choose the stored kind.
bool SurveyQuestionView::minimumIsInteger() const
{
    const QuestionModel *q = question();
    return !q || !q->minimumValue.is_number_float();
}
