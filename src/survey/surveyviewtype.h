#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "render/contentview.h"

class SurveyWidgetState;

// The assigned survey on the main screen. The same key keeps one flow: a new assignment hands its
// survey to the running flow. A definition that cannot be read leaves a white page and no flow; the
// next assignment is read anew.
class SurveyContentView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(QObject *flow READ flow NOTIFY flowChanged)

public:
    explicit SurveyContentView(const ContentArgs &args, QObject *parent = nullptr);
    ~SurveyContentView() override;

    static QUrl component();

    QObject *flow() const;
    SurveyWidgetState *state() const { return m_state.get(); }
    void update(const ContentArgs &args);

Q_SIGNALS:
    void flowChanged();

private:
    void read(const ContentArgs &args);

    int m_generation = 0;
    std::unique_ptr<SurveyWidgetState> m_state;
};

ContentViewType surveyContentView();
// Offers the survey view for "plesko-survey" assignments.
void registerSurveyView();
