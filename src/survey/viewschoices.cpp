/*
 * Works out what a tap does to a selection, which face a score gets and how faces, numbered
 * buttons and stars fit a row. The namespace functions hold the arithmetic, and the static methods
 * of SurveyChoices convert to and from QML types around them or add the value lists. Nothing is
 * remembered between calls, so a view passes in its current selection and sizes. In the size
 * functions a width below 0 means an unbounded row.
 */
#include "survey/viewschoices.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "render/screenbuilder.h"

namespace surveychoices {

std::optional<QStringList> toggle(const QStringList &selected, const QString &value, bool single, int maxSelections)
{
    QStringList copy = selected;
    if (single)
        return QStringList{value};
    // Removal is tested before the limit, so a full selection can still shrink: with a limit of 2
    // and [a, b], a tap on a gives [b] while a tap on c gives none.
    if (copy.contains(value)) {
        copy.removeAll(value);
        return copy;
    }
    if (copy.size() >= maxSelections)
        return std::nullopt;
    copy.append(value);
    return copy;
}

bool limitReached(const QStringList &selected, bool single, int maxSelections)
{
    return !single && selected.size() >= maxSelections;
}

QString faceAsset(double score)
{
    // The range is checked before the cast to an index, and NaN or infinity becomes 0, which gets
    // the neutral face. A score of 4.9 truncates to 4 and picks "02_happy".
    const double whole = std::isfinite(score) ? std::trunc(score) : 0;
    const char *names[] = {"05_very_sad", "04_sad", "03_normal", "02_happy", "01_very_happy"};
    const char *name = whole >= 1 && whole <= 5 ? names[int(whole) - 1] : "03_normal";
    return QStringLiteral("assets/images/Plesko/") + QLatin1String(name) + QStringLiteral(".svg");
}

std::optional<QString> emojiFromCodePoint(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString result;
    // The split keeps empty parts, so a stray dash as in "1F600-" makes the whole text unreadable
    // rather than giving half an emoji.
    for (const QString &chunk : trimmed.split(QLatin1Char('-'))) {
        bool ok = false;
        const uint code = chunk.toUInt(&ok, 16);
        // Only real scalar values: no surrogates and nothing past the last plane.
        if (chunk.isEmpty() || !ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t point = code;
        result += QString::fromUcs4(&point, 1);
    }
    return result;
}

double faceSize(int count, double preferred, double width)
{
    if (count <= 0)
        return 0;
    // The unbounded width is chosen large enough that the preferred size wins below. Otherwise
    // five faces in 396 need 1.2 * 5 + 0.48 * 4 = 7.92 sides, so each is at most 50.
    const double available = width < 0 ? 2 * preferred * count : width;
    return std::min(preferred, available / (1.2 * count + 0.48 * (count - 1)));
}

int numericSteps(double min, double max)
{
    return int(std::trunc(max - min));
}

double numericCellWidth(double width, int count, double gap, double buttonSize)
{
    if (count <= 0)
        return 0;
    const double available = width < 0 ? 1.5 * buttonSize * count : width;
    // The inner max keeps the upper bound from falling below 36, which std::clamp requires. Ten
    // cells in 500 with gap 5 and button size 40 get (500 - 45) / 10 = 45.5, within 36 to 60.
    return std::clamp((available - (count - 1) * gap) / count, 36.0, std::max(36.0, 1.5 * buttonSize));
}

double starSize(double width, double preferred, int count)
{
    if (width < 0 || count <= 0)
        return preferred;
    // Five stars in 300 get (300 - 16) / 5 - 16 = 40.8 if the preferred size is larger. The floor
    // of 24 holds even when the row is too narrow for it.
    return std::max(24.0, std::min(preferred, (width - 4.0 * (count - 1)) / count - 16));
}

} // namespace surveychoices

QVariant SurveyChoices::toggle(const QStringList &selected, const QString &value, bool single, int maxSelections)
{
    // A null result means no change; an empty list is a real result, the last choice taken out.
    const auto next = surveychoices::toggle(selected, value, single, maxSelections);
    return next ? QVariant(*next) : QVariant();
}

bool SurveyChoices::limitReached(const QStringList &selected, bool single, int maxSelections)
{
    return surveychoices::limitReached(selected, single, maxSelections);
}

QString SurveyChoices::faceSvg(const QVariant &score)
{
    const double value = score.isValid() && !score.isNull() ? score.toDouble() : 0;
    QFile file(QDir(ScreenBuilder::assetsRoot()).filePath(surveychoices::faceAsset(value)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SurveyChoices::faceStandIn(const QString &emoji, const QString &englishLabel)
{
    return surveychoices::emojiFromCodePoint(emoji).value_or(englishLabel);
}

double SurveyChoices::faceSize(int count, double preferred, double width)
{
    return surveychoices::faceSize(count, preferred, width);
}

int SurveyChoices::numericSteps(double min, double max)
{
    return surveychoices::numericSteps(min, max);
}

bool SurveyChoices::usesKeypad(double min, double max)
{
    const int steps = surveychoices::numericSteps(min, max);
    // Ten steps make eleven buttons, so 0 to 10 still uses buttons and 0 to 11 the keypad.
    return steps < 0 || steps > 10;
}

QVariantList SurveyChoices::numericValues(double min, double max, bool integers)
{
    QVariantList values;
    if (usesKeypad(min, max))
        return values;
    const int steps = surveychoices::numericSteps(min, max);
    // A fractional minimum keeps its fraction: 0.5 to 3 has 2 steps and gives 0.5, 1.5 and 2.5.
    const bool whole = integers && min == std::trunc(min);
    for (int i = 0; i <= steps; ++i)
        values.append(whole ? QVariant(int(min) + i) : QVariant(min + i));
    return values;
}

double SurveyChoices::numericCellWidth(double width, int count, double gap, double buttonSize)
{
    return surveychoices::numericCellWidth(width, count, gap, buttonSize);
}

QVariantList SurveyChoices::starValues(double min, double max)
{
    QVariantList values;
    const double low = std::trunc(min), high = std::trunc(max);
    // Tested before the int casts, which NaN or infinity would make undefined; the span limit
    // keeps the list to 1001 values.
    if (!std::isfinite(low) || !std::isfinite(high) || high < low || high - low > 1000)
        return values;
    for (int v = int(low); v <= int(high); ++v)
        values.append(v);
    return values;
}

double SurveyChoices::starSize(double width, double preferred, int count)
{
    return surveychoices::starSize(width, preferred, count);
}

QString SurveyChoices::labelFor(const QVariantList &options, double value)
{
    // Options are matched as text, so 3.7 looks for "3" and the first option with that value wins.
    const QString wanted = QString::number(qint64(std::trunc(value)));
    for (const QVariant &option : options) {
        const QVariantMap map = option.toMap();
        if (map.value(QStringLiteral("optionValue")).toString() == wanted)
            return map.value(QStringLiteral("label")).toString();
    }
    return {};
}
