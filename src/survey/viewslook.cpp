/*
 * Works out sizes, positions, fonts and gradient geometry for a survey page from the window's
 * size, the language code and the logo's place. Lengths start from the window's shorter side and
 * are held between bounds, so turning the window keeps them. The top space builds on the back
 * button's position, which builds on the logo's height, so changing one moves the others. Many
 * SurveyLook members take plain widths, heights and position names, pack them into QSizeF and
 * LogoPlace, and call the surveylook function of the same purpose.
 */
#include "survey/viewslook.h"

#include <QDebug>
#include <QFont>
#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "net/httpclient.h"

namespace surveylook {

namespace {

bool isArabic(const QString &languageCode)
{
    return languageCode == QLatin1String("ar");
}

double shortestSide(QSizeF window)
{
    return std::min(window.width(), window.height());
}

// std::clamp requires that low is not above high; callers must keep that order.
double bounded(double value, double low, double high)
{
    return std::clamp(value, low, high);
}

bool logoAtTop(LogoPlace logo)
{
    // `top` alone is not enough: logoPlace sets it for any position that is not a bottom one, even
    // without a logo.
    return logo.hasLogo && logo.top;
}

} // namespace

double surveyScale(QSizeF window)
{
    // A shorter side of 909 gives 1 and 1080 gives about 1.19; the floor holds below about 500 and
    // the ceiling above about 1454.
    return bounded(shortestSide(window) / 909.0, 0.55, 1.6);
}

QString surveyFontFamily(const QString &languageCode)
{
    return isArabic(languageCode) ? QStringLiteral("IBMPlexSansArabic") : QStringLiteral("Inter");
}

QStringList surveyFontFallback(const QString &languageCode)
{
    return {isArabic(languageCode) ? QStringLiteral("Inter") : QStringLiteral("IBMPlexSansArabic")};
}

int surveyHeadingWeight(const QString &languageCode)
{
    return isArabic(languageCode) ? 400 : 600;
}

double textSizeFactor(const QString &textSize)
{
    if (textSize == QLatin1String("small"))
        return 0.85;
    if (textSize == QLatin1String("large"))
        return 1.25;
    if (textSize == QLatin1String("extraLarge"))
        return 1.5;
    return 1.0;
}

// The maximum comes before the minimum here, the reverse of bounded().
double responsiveFontSize(QSizeF window, double factor, double maximum, double minimum)
{
    return bounded(shortestSide(window) * factor, minimum, maximum);
}

LogoPlace logoPlace(bool hasLogo, const QString &position)
{
    LogoPlace place;
    place.hasLogo = hasLogo;
    // Defined by exclusion, so an unknown position counts as top. With neither left nor right set,
    // the logo is centred.
    place.top = position != QLatin1String("bottomLeft") && position != QLatin1String("bottomCenter") &&
                position != QLatin1String("bottomRight");
    place.left = position == QLatin1String("topLeft") || position == QLatin1String("bottomLeft");
    place.right = position == QLatin1String("topRight") || position == QLatin1String("bottomRight");
    return place;
}

double logoHeight(QSizeF window)
{
    return responsiveFontSize(window, 0.05, 96, 32);
}

double backButtonHeight(QSizeF window)
{
    return bounded(64 * surveyScale(window), 48, 96);
}

double backButtonTop(QSizeF window, LogoPlace logo)
{
    if (!logoAtTop(logo))
        return bounded(32 * surveyScale(window), 12, 48);
    // Centres the button on the logo, whose middle lies at half its height plus 20. For a shorter
    // side of 1080 that is 27 + 20 - 38 = 9; at 1200 it would be about 7.8 and is raised to 8.
    return std::max(8.0, logoHeight(window) / 2 + 20 - backButtonHeight(window) / 2);
}

double pageTopSpace(QSizeF window, LogoPlace logo)
{
    const double belowButton = backButtonTop(window, logo) + backButtonHeight(window) + 8;
    if (!logoAtTop(logo))
        return belowButton;
    // The content clears whichever reaches lower. At 1080 the button wins with about 93 against
    // 90; at 1920 the logo wins with 132 against 124. The 20 is the same logo offset as in
    // backButtonTop and must change with it.
    return std::max(belowButton, logoHeight(window) + 20 + 16);
}

double pageBottomSpace(QSizeF window, LogoPlace logo)
{
    return logo.hasLogo && !logo.top ? logoHeight(window) + 20 + 8 : 0;
}

double backButtonInset(QSizeF window)
{
    return bounded(32 * surveyScale(window), 12, 48);
}

// The button sits on the side where reading starts and moves across only when a top logo holds
// that corner. Left to right, "topLeft" sends it to the right; a centred logo leaves it in place.
bool backIsOnLeft(bool rightToLeft, LogoPlace logo)
{
    const bool leadingIsLeft = !rightToLeft;
    const bool logoOnLeadingTop = logoAtTop(logo) && (leadingIsLeft ? logo.left : logo.right);
    return logoOnLeadingTop ? !leadingIsLeft : leadingIsLeft;
}

// Maps a left-to-right gradient spanning the box onto the CSS gradient line for the angle, where 0
// points up and 90 to the right.
QMatrix4x4 cssGradientTransform(double angleDegrees, const QRectF &box)
{
    QMatrix4x4 m;
    const double w = box.width(), h = box.height();
    if (w == 0)
        return m;
    const double theta = angleDegrees * std::numbers::pi / 180;
    // The length of the CSS line relative to the width, hence the exit above for a width of 0. A
    // 200 by 100 box gives 1 at 90 degrees and 0.5 at 0 degrees.
    const double s = (std::abs(w * std::sin(theta)) + std::abs(h * std::cos(theta))) / w;
    const QPointF c = box.center();
    // Each call multiplies on the right, so points go through these steps from last to first:
    // centre to the origin, scale, rotate, and back.
    m.translate(float(c.x()), float(c.y()));
    m.rotate(float((theta - std::numbers::pi / 2) * 180 / std::numbers::pi), 0, 0, 1);
    m.scale(float(s), float(s), 1);
    m.translate(float(-c.x()), float(-c.y()));
    return m;
}

// An address that HttpClient does not accept becomes an empty QUrl, which callers can test for.
QUrl fetchablePicture(const QString &address)
{
    const QUrl url(address.trimmed());
    return HttpClient::isFetchableUrl(url) ? url : QUrl();
}

} // namespace surveylook

double SurveyLook::scale(double width, double height)
{
    return surveylook::surveyScale({width, height});
}

QString SurveyLook::fontFamily(const QString &languageCode)
{
    return surveylook::surveyFontFamily(languageCode);
}

int SurveyLook::headingWeight(const QString &languageCode)
{
    return surveylook::surveyHeadingWeight(languageCode);
}

double SurveyLook::sizeFactor(const QString &textSize)
{
    return surveylook::textSizeFactor(textSize);
}

double SurveyLook::clamp(double value, double low, double high)
{
    // Raising high to low keeps the call defined for a reversed range, where low wins: clamp(5,
    // 10, 3) gives 10.
    return std::clamp(value, low, std::max(low, high));
}

double SurveyLook::responsiveSize(double width, double height, double factor, double maximum, double minimum)
{
    return surveylook::responsiveFontSize({width, height}, factor, maximum, minimum);
}

double SurveyLook::logoHeight(double width, double height)
{
    // The qualification is needed: inside the class, the bare name would find this member instead
    // of the free function.
    return surveylook::logoHeight({width, height});
}

double SurveyLook::backButtonHeight(double width, double height)
{
    return surveylook::backButtonHeight({width, height});
}

double SurveyLook::backButtonTop(double width, double height, bool hasLogo, const QString &position)
{
    return surveylook::backButtonTop({width, height}, surveylook::logoPlace(hasLogo, position));
}

double SurveyLook::pageTopSpace(double width, double height, bool hasLogo, const QString &position)
{
    return surveylook::pageTopSpace({width, height}, surveylook::logoPlace(hasLogo, position));
}

double SurveyLook::pageBottomSpace(double width, double height, bool hasLogo, const QString &position)
{
    return surveylook::pageBottomSpace({width, height}, surveylook::logoPlace(hasLogo, position));
}

double SurveyLook::backButtonInset(double width, double height)
{
    return surveylook::backButtonInset({width, height});
}

bool SurveyLook::backIsOnLeft(bool rightToLeft, bool hasLogo, const QString &position)
{
    return surveylook::backIsOnLeft(rightToLeft, surveylook::logoPlace(hasLogo, position));
}

bool SurveyLook::isRightToLeft(const QString &languageCode)
{
    // The same test as isArabic() above, so direction and font follow the same code.
    return languageCode == QLatin1String("ar");
}

QUrl SurveyLook::picture(const QString &address)
{
    return surveylook::fetchablePicture(address);
}

void SurveyLook::keepSystemKeyboardAway(QQuickItem *field)
{
    if (field)
        field->setFlag(QQuickItem::ItemAcceptsInputMethod, false);
}

// The substituted name must match the Arabic one that surveyFontFamily returns, or the replacement
// does not apply.
void SurveyLook::installFontSubstitution()
{
    // The Arabic family the survey names is not packaged; the shipped Arabic family draws in its place,
    // with Inter for Latin letters.
    QFont::insertSubstitutions(QStringLiteral("IBMPlexSansArabic"),
                               {QStringLiteral("Noto Sans Arabic"), QStringLiteral("Inter")});
}

void SurveyLook::logoFailed(const QString &link, const QString &error)
{
    qDebug().noquote() << QStringLiteral("[SurveyWidget] logo failed to load (") + link + QStringLiteral("): ") + error;
}
