/*
 * Leads the visitor through the department, service and employee choices of the pre-survey page.
 * The choices, the survey and the language live in the flow; the wizard itself holds an index into
 * the enabled steps and the direction of travel. A choice or a skip is written to the flow first
 * and then moves the index, and a move past either end is handed to the flow as a page change. The
 * lists are built anew on each call, so an earlier choice narrows the later ones at once.
 */
#include "survey/presurveywizard.h"

#include <QVariantMap>

#include <algorithm>

#include "survey/surveycopy.h"
#include "survey/surveywidgetstate.h"

PreSurveyWizard::PreSurveyWizard(SurveyWidgetState *flow) : QObject(flow), m_flow(flow) {}

std::vector<PreSurveyStepKind> PreSurveyWizard::enabledSteps() const
{
    std::vector<PreSurveyStepKind> steps;
    if (!m_flow)
        return steps;
    const PreSurveyStepsConfig &config = m_flow->survey().configuration.preSurveySteps;
    if (config.department.enabled)
        steps.push_back(PreSurveyStepKind::department);
    if (config.service.enabled)
        steps.push_back(PreSurveyStepKind::service);
    if (config.employee.enabled)
        steps.push_back(PreSurveyStepKind::employee);
    return steps;
}

std::optional<PreSurveyStepKind> PreSurveyWizard::shownStep() const
{
    const auto steps = enabledSteps();
    if (steps.empty())
        return std::nullopt;
    // The index is stored apart from the steps and may lie beyond them: index 2 with two enabled
    // steps shows the one at 1.
    return steps[std::size_t(std::clamp(m_stepIndex, 0, int(steps.size()) - 1))];
}

int PreSurveyWizard::positionOf(PreSurveyStepKind step) const
{
    const auto steps = enabledSteps();
    const auto found = std::find(steps.begin(), steps.end(), step);
    return found == steps.end() ? -1 : int(found - steps.begin());
}

std::vector<PreSurveyWizard::Item> PreSurveyWizard::items(PreSurveyStepKind step) const
{
    std::vector<Item> out;
    if (!m_flow)
        return out;
    const PreSurveyOptions &options = m_flow->survey().preSurveyOptions;
    const PreSurveyChoices &choices = m_flow->choices();
    const QString language = m_flow->languageCode();
    switch (step) {
    case PreSurveyStepKind::department:
        for (const PreSurveyDepartment &department : options.departments) {
            if (department.isActive)
                out.push_back({department.id, department.name.of(language)});
        }
        break;
    case PreSurveyStepKind::service:
        for (const PreSurveyService &service : options.services) {
            // With no department chosen, as after a skip, every active service is offered. With
            // one chosen, a service needs a branch link to it, so a service without links drops
            // out.
            if (service.isActive && (!choices.departmentId || service.departmentIds().contains(*choices.departmentId)))
                out.push_back({service.itemId, service.name.of(language)});
        }
        break;
    case PreSurveyStepKind::employee:
        for (const PreSurveyEmployee &employee : options.employees) {
            // Two optionals are compared, so an employee without a serviceId never matches a
            // chosen service. The chosen department is not looked at here.
            if (employee.isActive && (!choices.serviceId || employee.serviceId == choices.serviceId))
                out.push_back({employee.id, employee.name.of(language)});
        }
        break;
    }
    return out;
}

std::optional<QString> PreSurveyWizard::selectedId(PreSurveyStepKind step) const
{
    if (!m_flow)
        return std::nullopt;
    const PreSurveyChoices &choices = m_flow->choices();
    switch (step) {
    case PreSurveyStepKind::department:
        return choices.departmentId;
    case PreSurveyStepKind::service:
        return choices.serviceId;
    case PreSurveyStepKind::employee:
        return choices.employeeId;
    }
    return std::nullopt;
}

bool PreSurveyWizard::skippable() const
{
    return m_flow && m_flow->survey().configuration.preSurveySteps.skippable;
}

QString PreSurveyWizard::title() const
{
    const auto step = shownStep();
    if (!step || !m_flow)
        return QString();
    // Indexed by the step's enum value, so the order must be that of PreSurveyStepKind.
    static const char *const keys[] = {"departmentsTitle", "servicesTitle", "employeesTitle"};
    return Copy::of(m_flow->languageCode(), QLatin1String(keys[int(*step)]));
}

QVariantList PreSurveyWizard::itemList() const
{
    QVariantList out;
    const auto step = shownStep();
    if (!step)
        return out;
    // An unset optional equals no id, so without a choice no item is marked, not even one whose id
    // is empty.
    const auto selected = selectedId(*step);
    for (const Item &item : items(*step)) {
        out.append(QVariantMap{{QStringLiteral("id"), item.id},
                               {QStringLiteral("label"), item.label},
                               {QStringLiteral("selected"), selected == item.id}});
    }
    return out;
}

void PreSurveyWizard::select(PreSurveyStepKind step, const std::optional<QString> &id)
{
    if (!m_flow)
        return;
    switch (step) {
    case PreSurveyStepKind::department:
        m_flow->selectDepartment(id);
        break;
    case PreSurveyStepKind::service:
        m_flow->selectService(id);
        break;
    case PreSurveyStepKind::employee:
        m_flow->selectEmployee(id);
        break;
    }
}

void PreSurveyWizard::choose(const QString &id)
{
    const auto step = shownStep();
    if (!step)
        return;
    select(*step, id);
    advanceAfter(*step);
}

void PreSurveyWizard::skip()
{
    const auto step = shownStep();
    if (!step || !skippable())
        return;
    select(*step, std::nullopt);
    advanceAfter(*step);
}

void PreSurveyWizard::advanceAfter(PreSurveyStepKind step)
{
    // Set before changed() goes out, so that an empty next step is passed over in this direction
    // too.
    m_forward = true;
    // With department and employee enabled, next is 1 after department, which shows employee;
    // after employee it is 2, which is past the end, so the flow leaves the page.
    const int next = positionOf(step) + 1;
    if (next < int(enabledSteps().size())) {
        m_stepIndex = next;
        Q_EMIT changed();
        return;
    }
    if (m_flow)
        m_flow->goNext();
}

void PreSurveyWizard::goBackAStep()
{
    m_forward = false;
    const int steps = int(enabledSteps().size());
    // The inner max keeps the upper bound at 0 when no step is enabled, because std::clamp needs a
    // lower bound that is not above the upper one.
    const int index = std::clamp(m_stepIndex, 0, std::max(0, steps - 1));
    if (index > 0) {
        m_stepIndex = index - 1;
        Q_EMIT changed();
        return;
    }
    if (m_flow)
        m_flow->goBack();
}

void PreSurveyWizard::emptyStepDrawn(int stepIndex)
{
    // The report arrives after drawing, when the wizard may have moved on. It counts only while
    // the flow is on page 2 and the index is still the one drawn, so a late report cannot skip a
    // step that has items.
    if (!m_flow || m_flow->currentPage() != 2 || stepIndex != m_stepIndex)
        return;
    const auto step = shownStep();
    if (!step || !items(*step).empty())
        return;
    // Passed over every time it comes up, the way the visitor was going: a blank step with no way
    // out never stays on the screen.
    if (m_forward)
        advanceAfter(*step);
    else
        goBackAStep();
}

void PreSurveyWizard::restart(bool forward)
{
    m_forward = forward;
    if (forward)
        m_stepIndex = 0;
    Q_EMIT changed();
}
