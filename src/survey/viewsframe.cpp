/*
 * Supplies the texts, prompt lines and pictures of the welcome and thank-you pages, and steps the
 * welcome slideshow. SurveyFrameView computes its values on each read from the inherited
 * configuration, language and flow, and passes taps on to the flow, or drops them when there is
 * none. SurveySlideshow works apart from it and rebuilds its timer whenever its items or period
 * change.
 */
#include "survey/viewsframe.h"

#include "base/clock.h"
#include "survey/presurveywizard.h"
#include "survey/surveycopy.h"
#include "survey/viewslook.h"

SurveyFrameView::SurveyFrameView(QObject *parent) : SurveyPageLook(parent) {}

QString SurveyFrameView::welcomeMessage() const
{
    if (!configuration() || !configuration()->welcomeScreen.enabled)
        return {};
    const QString message = configuration()->welcomeScreen.message.of(languageCode());
    return message.trimmed().isEmpty() ? QString() : message;
}

QVariantList SurveyFrameView::promptLines() const
{
    QStringList languages;
    if (flow())
        languages = configuration()->surveyLanguages.isEmpty() ? QStringList{flow()->survey().defaultLanguage}
                                                               : configuration()->surveyLanguages;
    QStringList shown;
    // This fixed order puts Arabic first whatever the configured order, and other codes get no
    // line of their own.
    for (const QString &code : {QStringLiteral("ar"), QStringLiteral("en")})
        if (languages.contains(code))
            shown.append(code);
    // A survey offering only "fr" ends up here with one line in the current language, so the page
    // is never without a prompt.
    if (shown.isEmpty())
        shown.append(languageCode());
    QVariantList lines;
    for (const QString &code : shown) {
        QVariantMap line;
        line[QStringLiteral("text")] = Copy::of(code, QStringLiteral("tapToStart"));
        line[QStringLiteral("family")] = surveylook::surveyFontFamily(code);
        line[QStringLiteral("rtl")] = code == QLatin1String("ar");
        lines.append(line);
    }
    return lines;
}

QStringList SurveyFrameView::welcomeItems() const
{
    QStringList items;
    if (configuration())
        for (const WelcomeScreenItem &item : configuration()->welcomeScreen.items)
            items.append(item.url);
    return items;
}

int SurveyFrameView::slideMs() const
{
    // The interval is capped while still 64-bit, because narrowing a larger value to int would
    // change it.
    return configuration() ? int(std::min<qint64>(configuration()->welcomeScreen.slideIntervalMs(), INT_MAX))
                           : int(WelcomeScreenConfig::kDefaultSlideMs);
}

QString SurveyFrameView::thankYouMessage() const
{
    const QString message = configuration() ? configuration()->thankYouMessage.of(languageCode()) : QString();
    return message.isEmpty() ? Copy::of(languageCode(), QStringLiteral("thankYou")) : message;
}

bool SurveyFrameView::needsScrim() const
{
    return configuration() && configuration()->branding.background.style == BackgroundStyle::image &&
           !configuration()->branding.background.image.url.isEmpty();
}

QObject *SurveyFrameView::wizard() const
{
    return flow() ? flow()->preSurveyWizard() : nullptr;
}

void SurveyFrameView::start()
{
    if (flow())
        flow()->start();
}

void SurveyFrameView::pick(const QString &languageCode)
{
    if (flow())
        flow()->pickLanguage(languageCode);
}

SurveySlideshow::SurveySlideshow(QObject *parent) : QObject(parent) {}

void SurveySlideshow::setItems(const QStringList &items)
{
    if (items == m_items)
        return;
    // The items are stored before the restart, which reads their count to decide whether a timer
    // is needed.
    m_items = items;
    restart();
    Q_EMIT itemsChanged();
}

void SurveySlideshow::setPeriodMs(int periodMs)
{
    // Below 1 ms the timer would spin; such periods are read as the default before they get here.
    periodMs = std::max(1, periodMs);
    if (periodMs == m_periodMs)
        return;
    m_periodMs = periodMs;
    restart();
    Q_EMIT itemsChanged();
}

bool SurveySlideshow::running() const
{
    return m_timer && m_timer->isActive();
}

void SurveySlideshow::restart()
{
    if (m_timer) {
        m_timer->stop();
        // A handler of indexChanged may set new items while this timer is still emitting, so it is
        // deleted later rather than at once.
        m_timer->deleteLater();
    }
    m_index = 0;
    if (m_items.size() >= 2) {
        m_timer = Clock::instance()->createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this, [this] {
            // The size is at least 2 here, since each change of items replaces the timer; three
            // items run 0, 1, 2, 0.
            m_index = int((m_index + 1) % m_items.size());
            Q_EMIT indexChanged();
        });
        m_timer->start(m_periodMs);
    }
    // Sent even when the index was already 0, because current also depends on the items and has no
    // other change signal.
    Q_EMIT indexChanged();
}
