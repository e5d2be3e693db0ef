#include "kiosk/kiosklocalwords.h"

#include <QHash>
#include <QStringList>

#include <cmath>

#include "kiosk/kioskdesign.h"

namespace kiosk::local {

namespace {

QString textOf(const OrderedJson &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return textForm(value);
}

QString baseCode(const QString &language)
{
    return language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

} // namespace

QString withAlpha(const OrderedJson &text, double alpha)
{
    const QString original = textOf(text);
    QString hex = original;
    hex.remove(QLatin1Char('#'));
    if (hex.size() == 3)
        hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    bool ok = false;
    const uint rgb = hex.toUInt(&ok, 16);
    if (hex.size() != 6 || !ok)
        return original;
    QString a = realTextForm(std::isfinite(alpha) ? alpha : 0.0);
    if (!a.contains(QLatin1Char('.')) && !a.contains(QLatin1Char('e')))
        a += QStringLiteral(".0");
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg((rgb >> 16) & 0xff).arg((rgb >> 8) & 0xff).arg(rgb & 0xff).arg(a);
}

QColor colorMix(const QColor &color, const QColor &base)
{
    auto mix = [](double c, double b) { return b + (c - b) * 0.1; };
    return QColor::fromRgbF(float(mix(color.redF(), base.redF())), float(mix(color.greenF(), base.greenF())),
                            float(mix(color.blueF(), base.blueF())), float(mix(color.alphaF(), base.alphaF())));
}

double cornerPx(const OrderedJson &value)
{
    if (value.is_number()) {
        const double v = value.get<double>();
        return std::isfinite(v) ? v : 44;
    }
    const QString word = textOf(value);
    if (word == QLatin1String("sharp"))
        return 0;
    if (word == QLatin1String("soft"))
        return 24;
    if (word == QLatin1String("pill"))
        return 999;
    return 44;
}

double textScale(const OrderedJson &value)
{
    const QString word = value.is_string() ? textOf(value) : QString();
    if (word == QLatin1String("S"))
        return 0.8;
    if (word == QLatin1String("M"))
        return 0.9;
    if (word == QLatin1String("XL"))
        return 1.15;
    return 1.0;
}

std::optional<int> styleWeight(const OrderedJson &value)
{
    const QString word = value.is_string() ? textOf(value) : QString();
    if (word == QLatin1String("light"))
        return 300;
    if (word == QLatin1String("medium"))
        return 500;
    if (word == QLatin1String("semibold"))
        return 600;
    if (word == QLatin1String("bold"))
        return 700;
    if (word == QLatin1String("heavy"))
        return 800;
    return std::nullopt;
}

bool isRtlLanguage(const QString &language)
{
    static const QStringList rtl = {QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ur"),
                                    QStringLiteral("he"), QStringLiteral("iw"), QStringLiteral("yi"),
                                    QStringLiteral("dv"), QStringLiteral("ku"), QStringLiteral("ckb"),
                                    QStringLiteral("ps"), QStringLiteral("sd"), QStringLiteral("ug")};
    return rtl.contains(baseCode(language));
}

bool isArabicScript(const QString &language)
{
    static const QStringList arabic = {QStringLiteral("ar"), QStringLiteral("fa"),  QStringLiteral("ur"),
                                       QStringLiteral("ku"), QStringLiteral("ckb"), QStringLiteral("ps"),
                                       QStringLiteral("sd"), QStringLiteral("ug")};
    return arabic.contains(baseCode(language));
}

bool plainTextIsRtl(const QString &text, bool fallback)
{
    for (const uint c : text.toUcs4()) {
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFC))
            return true;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F) ||
            (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x4FF))
            return false;
    }
    return fallback;
}

QString familyFor(const OrderedJson &design, const QString &language)
{
    const bool arabic = isArabicScript(language);
    const OrderedJson value =
        jget(design, arabic ? QStringLiteral("font.rtl.family") : QStringLiteral("font.ltr.family"));
    const QString family = value.is_null() ? QString() : textOf(value);
    static const QStringList carried = {QStringLiteral("Inter"), QStringLiteral("Arimo"), QStringLiteral("Tinos"),
                                        QStringLiteral("Cousine"), QStringLiteral("Noto Sans Arabic")};
    if (carried.contains(family))
        return family;
    return arabic ? QStringLiteral("Noto Sans Arabic") : QStringLiteral("Inter");
}

QString languageName(const QString &code)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("en"), QStringLiteral("English")},  {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("fr"), QStringLiteral("français")}, {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("es"), QStringLiteral("español")},  {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("ru"), QStringLiteral("русский")},  {QStringLiteral("fa"), QStringLiteral("فارسی")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},     {QStringLiteral("he"), QStringLiteral("עברית")},
        {QStringLiteral("it"), QStringLiteral("italiano")}, {QStringLiteral("pt"), QStringLiteral("português")},
        {QStringLiteral("el"), QStringLiteral("Ελληνικά")}, {QStringLiteral("hi"), QStringLiteral("हिन्दी")}};
    return names.value(code, code.toUpper());
}

QString languageCodeLabel(const QString &code)
{
    return code.toUpper();
}

} // namespace kiosk::local
