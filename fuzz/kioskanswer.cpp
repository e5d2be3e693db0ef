// A server's answer format and a visitor's answer: the first line is the pattern, the rest the answer,
// also read as a message in several languages and as a design merged over a template.

#include "fuzzinput.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskpattern.h"
#include "kiosk/kioskvalidation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    // Only the first newline splits: "a\nb\nc" gives pattern "a" and answer "b\nc". Without one,
    // the whole input is the pattern and the answer is empty.
    const QString pattern = newline < 0 ? text : text.left(newline);
    const QString answer = newline < 0 ? QString() : text.mid(newline + 1);

    kiosk::KioskRequiredField field;
    field.fieldType = QStringLiteral("DECIMAL");
    field.formatCode = QStringLiteral("CUSTOM");
    field.formatPattern = pattern;
    // An answer that does not parse is kept as a JSON string, so there is always a value to pass
    // on: 12 becomes a number, while abc becomes text.
    const OrderedJson parsed = parseJson(answer.toUtf8()).value_or(OrderedJson(answer.toStdString()));
    field.formatMessage = parsed;
    // Every rule code carries the same parsed value twice, so each rule can meet any JSON type.
    for (const char *code : {"MIN_LENGTH", "MAX_VALUE", "DECIMAL_PLACES", "MIN_DATE", "ALLOWED_EXTENSIONS",
                             "MAX_FILE_SIZE", "DATE_NOT_IN_PAST"})
        field.validations.push_back({QString::fromLatin1(code), parsed, parsed});
    // A fixed day keeps the date rules repeatable: the same input gives the same result whenever
    // it runs.
    const QDate today(2026, 1, 15);
    for (const kiosk::AnswerValue &value : {kiosk::AnswerValue(answer), kiosk::AnswerValue(QStringList{answer}),
                                            kiosk::AnswerValue(kiosk::KioskFile{answer, QByteArray("x")})}) {
        (void)kiosk::validateAnswer(field, value, QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("!"),
                                    today);
    }
    (void)kiosk::fieldValidationHint(field, QStringLiteral("en"), QStringLiteral("fr"));
    (void)kiosk::dateBounds(field, today);
    // A pattern may yield no matcher, and then there is nothing to search with.
    if (const auto matcher = kiosk::kioskPattern(pattern))
        (void)matcher->search(answer);

    const kiosk::KioskTemplates templates(parsed);
    (void)kiosk::resolveDesign(parsed, templates);
    (void)kiosk::openKioskConfig(parsed, parsed);
    (void)kiosk::withRoomAtFoot(kiosk::jmap(parsed), 34);
    return 0;
}
