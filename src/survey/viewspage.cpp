/*
 * Turns the branding and language of the survey behind a flow into the colours, factors and names
 * that page views bind to. The look getters read the flow anew on every call and cache nothing;
 * while no flow is set they answer with fixed defaults. Setting a flow moves the signal
 * connections over to it and then notifies the bindings. A second class filters the application's
 * events and offers Return and Enter to its own flow before the window handles them.
 */
#include "survey/viewspage.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include "survey/surveycopy.h"
#include "survey/viewslook.h"

namespace {

// Keeps what follows the first dot of the enum's text, the bare form textSizeFactor compares:
// "TextSize.large" would become "large". Text without a dot stays whole, because indexOf then
// gives -1 and mid starts at 0.
QString sizeName(TextSize size)
{
    const QString text = enumText(size);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

} // namespace

SurveyPageLook::SurveyPageLook(QObject *parent) : QObject(parent)
{
    // Every survey page names the survey's two families; the Arabic one draws in the shipped font.
    SurveyLook::installFontSubstitution();
}

void SurveyPageLook::setFlow(SurveyWidgetState *flow)
{
    if (flow == m_flow)
        return;
    // A replaced flow may live on, so its connections are cut here; otherwise its answers would
    // keep triggering changed() on this page.
    if (m_flow)
        disconnect(m_flow, nullptr, this, nullptr);
    m_flow = flow;
    if (m_flow) {
        connect(m_flow, &SurveyWidgetState::answersChanged, this, &SurveyPageLook::changed);
        connect(m_flow, &SurveyWidgetState::languageCodeChanged, this, &SurveyPageLook::changed);
        connect(m_flow, &SurveyWidgetState::choicesChanged, this, &SurveyPageLook::changed);
    }
    // The signals go out only after m_flow holds the new value, since bindings call the getters
    // again as soon as they are notified. They are sent for a null flow too, which brings the
    // views back to the defaults.
    Q_EMIT flowChanged();
    Q_EMIT lookChanged();
    Q_EMIT changed();
}

// Null without a flow, and also once the flow has been destroyed, because m_flow is a QPointer.
// The pointer is borrowed from the flow's survey, so ask again for each read instead of keeping
// it.
const SurveyConfiguration *SurveyPageLook::configuration() const
{
    return m_flow ? &m_flow->survey().configuration : nullptr;
}

QString SurveyPageLook::languageCode() const
{
    return m_flow ? m_flow->languageCode() : QStringLiteral("en");
}

QColor SurveyPageLook::primary() const
{
    return configuration() ? configuration()->branding.colors.primary : QColor(Qt::black);
}

QColor SurveyPageLook::labelColor() const
{
    return configuration() ? configuration()->branding.colors.label : QColor(Qt::black);
}

QColor SurveyPageLook::textColor() const
{
    return configuration() ? configuration()->branding.colors.text : QColor(Qt::black);
}

// The emoji style's own colour wins; without one the primary branding colour stands in.
QColor SurveyPageLook::emojiHighlight() const
{
    return configuration() ? configuration()->emojiStyle.color.value_or(primary()) : primary();
}

double SurveyPageLook::questionFactor() const
{
    return configuration() ? surveylook::textSizeFactor(sizeName(configuration()->branding.textSizes.question)) : 1;
}

double SurveyPageLook::optionFactor() const
{
    return configuration() ? surveylook::textSizeFactor(sizeName(configuration()->branding.textSizes.option)) : 1;
}

double SurveyPageLook::helperFactor() const
{
    return configuration() ? surveylook::textSizeFactor(sizeName(configuration()->branding.textSizes.helper)) : 1;
}

double SurveyPageLook::emojiBase() const
{
    if (!configuration())
        return 68;
    switch (configuration()->branding.textSizes.emoji) {
    case TextSize::small:
        return 52;
    case TextSize::medium:
        return 68;
    case TextSize::large:
        return 88;
    case TextSize::extraLarge:
        return 110;
    }
    // Reached only by a value outside the four sizes, which then gets the same base as medium.
    return 68;
}

QString SurveyPageLook::backgroundStyle() const
{
    if (!configuration())
        return QStringLiteral("solidColor");
    const QString text = enumText(configuration()->branding.background.style);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

// A colour set on the background itself comes before the palette's background colour; white is
// used only when there is no flow.
QColor SurveyPageLook::backgroundColor() const
{
    if (!configuration())
        return Qt::white;
    const BrandingConfig &branding = configuration()->branding;
    return branding.background.color.value_or(branding.colors.background);
}

QColor SurveyPageLook::gradientFrom() const
{
    return configuration() ? configuration()->branding.background.gradient.from : QColor(Qt::white);
}

QColor SurveyPageLook::gradientTo() const
{
    return configuration() ? configuration()->branding.background.gradient.to : QColor(Qt::white);
}

double SurveyPageLook::gradientAngle() const
{
    return configuration() ? configuration()->branding.background.gradient.angle : 0;
}

QString SurveyPageLook::backgroundImage() const
{
    return configuration() ? configuration()->branding.background.image.url : QString();
}

bool SurveyPageLook::hasLogo() const
{
    return !logoLink().isEmpty();
}

QString SurveyPageLook::logoPosition() const
{
    if (!configuration())
        return QStringLiteral("topCenter");
    const QString text = enumText(configuration()->branding.logoPosition());
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

double SurveyPageLook::scaleLabelFactor() const
{
    return configuration() ? surveylook::textSizeFactor(sizeName(configuration()->branding.textSizes.scaleLabel)) : 1;
}

// A missing link and an empty one both come out as an empty string, which is what hasLogo tests.
QString SurveyPageLook::logoLink() const
{
    return m_flow ? m_flow->survey().logoLink().value_or(QString()) : QString();
}

QString SurveyPageLook::copy(const QString &key, const QString &language, const QStringList &args) const
{
    return Copy::of(language.isEmpty() ? languageCode() : language, key, args);
}

// The switch has no default, so a compiler that checks enum switches can point out a kind that was
// added but not named here. The empty kind leaves the switch and shares the final return.
QString SurveyPageLook::pageKind(int page) const
{
    if (!m_flow)
        return QStringLiteral("empty");
    switch (m_flow->pageKind(page)) {
    case SurveyWidgetState::PageKind::welcome:
        return QStringLiteral("welcome");
    case SurveyWidgetState::PageKind::language:
        return QStringLiteral("language");
    case SurveyWidgetState::PageKind::preSurvey:
        return QStringLiteral("preSurvey");
    case SurveyWidgetState::PageKind::question:
        return QStringLiteral("question");
    case SurveyWidgetState::PageKind::thankYou:
        return QStringLiteral("thankYou");
    case SurveyWidgetState::PageKind::empty:
        break;
    }
    return QStringLiteral("empty");
}

// Filtering on the application object shows this class the events of other objects before they get
// them. Qt drops the filter by itself when this object is destroyed.
SurveyHardwareKeys::SurveyHardwareKeys(QObject *parent) : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

// No signals are connected here, since the filter reads m_flow afresh at each key press.
void SurveyHardwareKeys::setFlow(SurveyWidgetState *flow)
{
    if (flow == m_flow)
        return;
    m_flow = flow;
    Q_EMIT flowChanged();
}

bool SurveyHardwareKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches the window first and its items after; only the window's delivery is looked at.
    if (event->type() != QEvent::KeyPress || !m_flow || !qobject_cast<QWindow *>(watched))
        return false;
    // The KeyPress test above is what makes this cast valid.
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // True ends the delivery, so neither the window nor its items see the key; false lets it
    // travel on as usual.
    return m_flow->handleHardwareKey(key);
}
