#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

#include "survey/surveymodel.h"

class SurveyWidgetState;

// The pre-survey page's own small wizard: department, service and employee, each an enabled step
// with its list filtered by the earlier choices. A step whose list is empty is passed over every
// time it comes up, in the direction of travel, so the page never stands blank.
class PreSurveyWizard : public QObject {
    Q_OBJECT
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
    Q_PROPERTY(bool skippable READ skippable NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)

public:
    struct Item {
        QString id;
        QString label;
    };

    // Owned by the flow, which restarts it whenever its page is entered.
    explicit PreSurveyWizard(SurveyWidgetState *flow);

    // In the fixed order department, service, employee.
    std::vector<PreSurveyStepKind> enabledSteps() const;
    int stepIndex() const { return m_stepIndex; }
    // The step at the index clamped to the enabled steps; none when no step is enabled.
    std::optional<PreSurveyStepKind> shownStep() const;
    // The active entries of a step's list in the pass language, filtered by the earlier choices.
    std::vector<Item> items(PreSurveyStepKind step) const;
    std::optional<QString> selectedId(PreSurveyStepKind step) const;
    bool skippable() const;
    QString title() const;
    // The shown step's items for QML: {id, label, selected}.
    Q_INVOKABLE QVariantList itemList() const;

    // A tap on an item of the shown step: stores it and moves past the step.
    Q_INVOKABLE void choose(const QString &id);
    // Skip: clears the shown step's choice and moves past it.
    Q_INVOKABLE void skip();
    Q_INVOKABLE void goBackAStep();
    void advanceAfter(PreSurveyStepKind step);
    // The view drew the shown step with no items: after that frame the wizard moves on the way it
    // was going (back again when it came by Back), if nothing has moved since.
    Q_INVOKABLE void emptyStepDrawn(int stepIndex);

    // Entering the page forwards starts at the first step; coming back by Back keeps the step.
    void restart(bool forward);

Q_SIGNALS:
    void changed();

private:
    int positionOf(PreSurveyStepKind step) const;
    void select(PreSurveyStepKind step, const std::optional<QString> &id);

    QPointer<SurveyWidgetState> m_flow;
    int m_stepIndex = 0;
    bool m_forward = true;
};
