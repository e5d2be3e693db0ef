#pragma once

#include <QColor>
#include <QMatrix4x4>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// The survey's shared look: one size unit that follows the window, the language's fonts and the page
// metrics that place the logo and the back button. Pure functions of the window, the direction and the
// branding; nothing is kept between builds.
namespace surveylook {

// The shortest side of the window over 909, held to 0.55..1.6.
double surveyScale(QSizeF window);
QString surveyFontFamily(const QString &languageCode);
QStringList surveyFontFallback(const QString &languageCode);
int surveyHeadingWeight(const QString &languageCode);
// The factor of a branding text size: "small", "medium", "large" or "extraLarge" (1 for any other).
double textSizeFactor(const QString &textSize);
double responsiveFontSize(QSizeF window, double factor, double maximum, double minimum);

// Where the survey's logo stands, as the metrics need it.
struct LogoPlace {
    bool hasLogo = false;
    bool top = true;    // a top position (else a bottom one)
    bool left = false;  // topLeft or bottomLeft
    bool right = false; // topRight or bottomRight
};
// The branding's position name ("topLeft" … "bottomRight"); unknown names stand top centre.
LogoPlace logoPlace(bool hasLogo, const QString &position);

double logoHeight(QSizeF window);
double backButtonHeight(QSizeF window);
double backButtonTop(QSizeF window, LogoPlace logo);
double pageTopSpace(QSizeF window, LogoPlace logo);
double pageBottomSpace(QSizeF window, LogoPlace logo);
double backButtonInset(QSizeF window);
bool backIsOnLeft(bool rightToLeft, LogoPlace logo);

// The transform that turns a left-to-right gradient over `box` into one at a CSS angle (degrees).
QMatrix4x4 cssGradientTransform(double angleDegrees, const QRectF &box);

// A picture address the survey may fetch: http and https only, else empty.
QUrl fetchablePicture(const QString &address);

} // namespace surveylook

// The same rules for the survey's views, which bind to them.
class SurveyLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static double scale(double width, double height);
    Q_INVOKABLE static QString fontFamily(const QString &languageCode);
    Q_INVOKABLE static int headingWeight(const QString &languageCode);
    Q_INVOKABLE static double sizeFactor(const QString &textSize);
    Q_INVOKABLE static double clamp(double value, double low, double high);
    Q_INVOKABLE static double responsiveSize(double width, double height, double factor, double maximum,
                                             double minimum);
    Q_INVOKABLE static double logoHeight(double width, double height);
    Q_INVOKABLE static double backButtonHeight(double width, double height);
    Q_INVOKABLE static double backButtonTop(double width, double height, bool hasLogo, const QString &position);
    Q_INVOKABLE static double pageTopSpace(double width, double height, bool hasLogo, const QString &position);
    Q_INVOKABLE static double pageBottomSpace(double width, double height, bool hasLogo, const QString &position);
    Q_INVOKABLE static double backButtonInset(double width, double height);
    Q_INVOKABLE static bool backIsOnLeft(bool rightToLeft, bool hasLogo, const QString &position);
    Q_INVOKABLE static bool isRightToLeft(const QString &languageCode);
    Q_INVOKABLE static QUrl picture(const QString &address);
    // Keeps a text field from asking the platform for its keyboard or input method; key events still arrive.
    Q_INVOKABLE static void keepSystemKeyboardAway(QQuickItem *field);
    // The logo's failure line, to the console only.
    Q_INVOKABLE static void logoFailed(const QString &link, const QString &error);
    // Lets "IBMPlexSansArabic" draw in the shipped Arabic family. Safe to call more than once.
    static void installFontSubstitution();
};
