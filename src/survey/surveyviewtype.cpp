/*
 * Turns a content assignment into a survey flow the page can show, and registers that view under
 * its key. The registered entry creates a controller and passes later arguments to update, which
 * filters them by generation; read then parses the definition and creates the flow, hands the
 * survey to the running one, or drops it.
 */
#include "survey/surveyviewtype.h"

#include "survey/surveymodel.h"
#include "survey/surveywidgetstate.h"

SurveyContentView::SurveyContentView(const ContentArgs &args, QObject *parent)
    : QObject(parent), m_generation(args.generation)
{
    read(args);
}

SurveyContentView::~SurveyContentView() = default;

QUrl SurveyContentView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Survey/SurveyContent.qml"));
}

QObject *SurveyContentView::flow() const
{
    return m_state.get();
}

void SurveyContentView::update(const ContentArgs &args)
{
    // A rebuild for something else leaves the survey where the visitor is.
    if (args.generation == m_generation)
        return;
    // Recorded before reading, so a definition that cannot be read is not parsed again at each
    // rebuild of the same generation.
    m_generation = args.generation;
    read(args);
}

void SurveyContentView::read(const ContentArgs &args)
{
    std::optional<SurveyModel> survey = SurveyModel::read(args.object, args.server.baseUrl());
    if (!survey) {
        if (m_state) {
            // The page lets go of the flow before it goes.
            std::unique_ptr<SurveyWidgetState> old = std::move(m_state);
            // m_state is already empty here, so flow() gives null to whoever reacts to the signal.
            Q_EMIT flowChanged();
            old.release()->deleteLater();
        }
        return;
    }
    if (m_state) {
        m_state->setSurvey(std::move(*survey));
        return;
    }
    // Copied out first, because the survey is moved from in the call below.
    const QString language = survey->defaultLanguage;
    // Nobody on this screen waits for a submitted pass.
    m_state = std::make_unique<SurveyWidgetState>(std::move(*survey), language, [](const auto &, bool) {});
    Q_EMIT flowChanged();
}

ContentViewType surveyContentView()
{
    ContentViewType view;
    view.component = SurveyContentView::component();
    view.create = [](const ContentArgs &args) { return new SurveyContentView(args); };
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *survey = qobject_cast<SurveyContentView *>(controller))
            survey->update(args);
    };
    return view;
}

void registerSurveyView()
{
    ContentViewRegistry::instance().registerView(QStringLiteral("plesko-survey"), surveyContentView());
}
