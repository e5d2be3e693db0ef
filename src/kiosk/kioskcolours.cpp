/*
 * Turns JSON design values into colours and sizes for drawing. Colour text is reduced to six
 * hexadecimal digits, from which channels are cut either to write an rgba() text or to measure how
 * light a fill is. Text that does not reduce that way ends the work early and the caller gets a
 * plain fallback. The scales compare a word with fixed spellings, case included, and end in a
 * default. Nothing here keeps state.
 */
#include "kiosk/kioskcolours.h"

#include <cctype>
#include <cmath>

namespace kiosk {

namespace {

QString wordOf(const OrderedJson &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The text without "#", three digits doubled; the six hexadecimal digits or none.
std::optional<QString> sixHexDigits(QString text)
{
    text.remove(QLatin1Char('#'));
    if (text.size() == 3)
        text = QString(text[0]) + text[0] + text[1] + text[1] + text[2] + text[2];
    if (text.size() != 6)
        return std::nullopt;
    // toLatin1 gives 0 for characters outside Latin-1, and the 0x7f test drops the accented ones,
    // so only ASCII digits pass whatever the locale.
    for (const QChar c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return std::nullopt;
    return text;
}

int channel(const QString &hex, int index)
{
    // Needs the six digits checked by sixHexDigits, so the conversion cannot fail: "1A2B3C" with
    // index 1 reads "2B", which is 43.
    return QStringView(hex).mid(index * 2, 2).toInt(nullptr, 16);
}

double linear(int c)
{
    const double s = c / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

} // namespace

QString withAlpha(const QString &text, double alpha)
{
    const auto hex = sixHexDigits(text);
    if (!hex)
        return text;
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(channel(*hex, 0))
        .arg(channel(*hex, 1))
        .arg(channel(*hex, 2))
        .arg(realTextForm(alpha));
}

QString withAlpha(const OrderedJson &value, double alpha)
{
    return withAlpha(wordOf(value), alpha);
}

QColor colorMix(const QColor &color, const QColor &base)
{
    // With a colour channel of 1.0 over a base of 0.5 the result is 0.55.
    const auto mix = [](float c, float b) { return b + (c - b) * 0.1f; };
    return QColor::fromRgbF(mix(color.redF(), base.redF()), mix(color.greenF(), base.greenF()),
                            mix(color.blueF(), base.blueF()), mix(color.alphaF(), base.alphaF()));
}

QString inkOn(const OrderedJson &fill, const QString &ink)
{
    const auto hex = sixHexDigits(wordOf(fill));
    if (!hex)
        return ink;
    const double luminance =
        0.2126 * linear(channel(*hex, 0)) + 0.7152 * linear(channel(*hex, 1)) + 0.0722 * linear(channel(*hex, 2));
    // "#AAAAAA" measures about 0.40 and keeps the ink, while "#999999" measures about 0.32 and
    // gets white.
    return luminance > 0.36 ? ink : QStringLiteral("#FFFFFF");
}

double cornerPx(const OrderedJson &value)
{
    // Numbers are taken before the words, since wordOf would turn them into an empty text and so
    // into 44.
    if (value.is_number())
        return value.get<double>();
    const QString word = wordOf(value);
    if (word == QLatin1String("sharp"))
        return 0;
    if (word == QLatin1String("soft"))
        return 24;
    if (word == QLatin1String("pill"))
        return 999;
    // "round" has no test of its own and lands here with the unknown words.
    return 44;
}

double textScale(const OrderedJson &value)
{
    const QString word = wordOf(value);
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
    const QString word = wordOf(value);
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

double primaryHeightPx(const OrderedJson &value)
{
    const QString word = wordOf(value);
    if (word == QLatin1String("S"))
        return 140;
    if (word == QLatin1String("L"))
        return 210;
    return 175;
}

} // namespace kiosk
