#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The choice answers' rules: what a tap on an option does to the selection, which face a score
// shows, how faces, numbered buttons and stars share a row. The views keep no answer of their own.
namespace surveychoices {

// The selection after a tap on `value` (kept in the order chosen); none when the tap changes nothing
// and reports nothing (a new value past the limit under multiple selection).
std::optional<QStringList> toggle(const QStringList &selected, const QString &value, bool single, int maxSelections);
bool limitReached(const QStringList &selected, bool single, int maxSelections);
// The face picture of a score, relative to the assets folder.
QString faceAsset(double score);
// The characters of a code-point text such as "1F600" or "1F469-200D-1F4BB"; none when blank or unreadable.
std::optional<QString> emojiFromCodePoint(const QString &text);
// The side of each face for n faces of preferred size p in the width (unbounded below 0).
double faceSize(int count, double preferred, double width);
// (max - min) truncated; the numbered buttons serve 0 to maxSteps, the keypad anything else.
int numericSteps(double min, double max);
double numericCellWidth(double width, int count, double gap, double buttonSize);
double starSize(double width, double preferred, int count);

} // namespace surveychoices

class SurveyChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The new selection, or null when nothing is reported.
    Q_INVOKABLE static QVariant toggle(const QStringList &selected, const QString &value, bool single,
                                       int maxSelections);
    Q_INVOKABLE static bool limitReached(const QStringList &selected, bool single, int maxSelections);
    // The face's SVG text from the shipped assets; empty when it cannot be read.
    Q_INVOKABLE static QString faceSvg(const QVariant &score);
    // What stands in for a face whose picture cannot be drawn: the emoji's characters, else the label.
    Q_INVOKABLE static QString faceStandIn(const QString &emoji, const QString &englishLabel);
    Q_INVOKABLE static double faceSize(int count, double preferred, double width);
    Q_INVOKABLE static int numericSteps(double min, double max);
    Q_INVOKABLE static bool usesKeypad(double min, double max);
    // The values of the numbered buttons, min to min + steps: integers when the minimum is one.
    Q_INVOKABLE static QVariantList numericValues(double min, double max, bool integers = true);
    Q_INVOKABLE static double numericCellWidth(double width, int count, double gap, double buttonSize);
    // The star values, min to max truncated; none when the maximum is below the minimum.
    Q_INVOKABLE static QVariantList starValues(double min, double max);
    Q_INVOKABLE static double starSize(double width, double preferred, int count);
    // The label of the option (maps with "optionValue" and "label") whose value is the number as an integer.
    Q_INVOKABLE static QString labelFor(const QVariantList &options, double value);
};
