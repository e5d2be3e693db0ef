#include "kiosk/kioskanswers.h"

#include <QHash>
#include <QSet>

#include "kiosk/kioskdesign.h"
#include "kiosk/kioskstrings.h"

namespace kiosk {

namespace {

const QString kDash = QStringLiteral("—");

QString text(const OrderedJson &value)
{
    return value.is_null() ? QString() : textForm(value);
}

// {languageCode, text} items as a map from the lower-cased code to the text.
OrderedJson languageMap(const OrderedJson &list)
{
    OrderedJson map = OrderedJson::object();
    for (const OrderedJson &item : list) {
        if (!item.is_object())
            continue;
        map[text(jsonMember(item, "languageCode")).toLower().toStdString()] = jsonMember(item, "text");
    }
    return map;
}

} // namespace

QString fileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

QString KioskFile::extension() const
{
    return fileExtension(fileName);
}

QString KioskFile::mimeType() const
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
    };
    return types.value(extension(), QStringLiteral("application/octet-stream"));
}

QString KioskFile::dataUri() const
{
    return QStringLiteral("data:") + mimeType() + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<double> KioskRequiredField::rule(const QString &code) const
{
    for (const KioskValidationRule &r : validations)
        if (r.ruleCode == code)
            return jnum(r.ruleValue);
    return std::nullopt;
}

QStringList KioskRequiredField::allowedExtensions() const
{
    for (const KioskValidationRule &r : validations) {
        if (r.ruleCode != QLatin1String("ALLOWED_EXTENSIONS"))
            continue;
        QStringList items;
        if (r.ruleValue.is_array())
            for (const OrderedJson &item : r.ruleValue)
                items << text(item);
        else if (r.ruleValue.is_string())
            items = QString::fromStdString(r.ruleValue.get<std::string>()).split(QLatin1Char(','));
        QStringList out;
        for (const QString &item : std::as_const(items)) {
            QString ext = item.trimmed().toLower();
            if (ext.isEmpty())
                continue;
            const qsizetype dot = ext.indexOf(QLatin1Char('.'));
            if (dot >= 0)
                ext.remove(dot, 1);
            out << ext;
        }
        return out;
    }
    return {};
}

bool KioskRequiredField::isSingleChoice() const
{
    if (fieldType == QLatin1String("SINGLE_SELECT"))
        return true;
    return fieldType == QLatin1String("MULTI_SELECT") && rule(QStringLiteral("MAX_SELECTIONS")) == 1.0;
}

AnswerKind answerKind(const KioskRequiredField &field)
{
    static const QHash<QString, AnswerKind> kinds = {
        {QStringLiteral("DIGITS"), AnswerKind::digits},
        {QStringLiteral("INTEGER"), AnswerKind::digits},
        {QStringLiteral("DECIMAL"), AnswerKind::digits},
        {QStringLiteral("PHONE"), AnswerKind::digits},
        {QStringLiteral("DATE"), AnswerKind::date},
        {QStringLiteral("DATETIME"), AnswerKind::dateTime},
        {QStringLiteral("MULTI_SELECT"), AnswerKind::several},
        {QStringLiteral("SINGLE_SELECT"), AnswerKind::several},
        {QStringLiteral("BOOLEAN"), AnswerKind::yesNo},
        {QStringLiteral("FILE"), AnswerKind::file},
    };
    return kinds.value(field.fieldType, AnswerKind::text);
}

QString toText(AnswerKind kind)
{
    static const char *const names[] = {"text", "digits", "date", "dateTime", "several", "yesNo", "file"};
    return QStringLiteral("AnswerKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

bool KioskAnswer::isEmpty() const
{
    if (std::holds_alternative<std::monostate>(value))
        return true;
    if (const auto *t = std::get_if<QString>(&value))
        return t->isEmpty();
    if (const auto *list = std::get_if<QStringList>(&value))
        return list->isEmpty();
    return false;
}

QString answerValue(const AnswerValue &value)
{
    if (const auto *t = std::get_if<QString>(&value))
        return *t;
    if (const auto *list = std::get_if<QStringList>(&value))
        return list->join(QLatin1Char(','));
    if (const auto *b = std::get_if<bool>(&value))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *file = std::get_if<KioskFile>(&value))
        return file->dataUri();
    return {};
}

QString answerTextIn(const std::optional<KioskAnswer> &answer, const KioskStrings &strings, const QString &language,
                     const QString &fallbackLanguage)
{
    if (!answer || answer->isEmpty())
        return kDash;
    const AnswerValue &value = answer->value;
    switch (answerKind(answer->field)) {
    case AnswerKind::yesNo: {
        const auto *b = std::get_if<bool>(&value);
        return strings.raw(b && *b ? QStringLiteral("choice.yes") : QStringLiteral("choice.no"));
    }
    case AnswerKind::file: {
        const auto *file = std::get_if<KioskFile>(&value);
        return file ? file->fileName : kDash;
    }
    case AnswerKind::several: {
        QSet<QString> chosen;
        if (const auto *list = std::get_if<QStringList>(&value))
            chosen = QSet<QString>(list->begin(), list->end());
        else
            chosen.insert(answerValue(value));
        QStringList labels;
        for (const KioskFieldOption &option : answer->field.options)
            if (chosen.contains(option.value))
                labels << localized(option.label, language, fallbackLanguage);
        return labels.join(QStringLiteral(", "));
    }
    case AnswerKind::dateTime:
    case AnswerKind::date: {
        const auto moment = parseAnswerDate(value);
        if (!moment)
            return answerValue(value);
        QString out = formatLongDate(*moment, language);
        if (answerKind(answer->field) == AnswerKind::dateTime)
            out += QLatin1Char(' ') + formatClock(*moment, language);
        return out;
    }
    case AnswerKind::text:
    case AnswerKind::digits:
        break;
    }
    return answerValue(value);
}

QString localized(const OrderedJson &value, const QString &language, const QString &fallbackLanguage)
{
    OrderedJson message = value;
    if (value.is_string()) {
        const QString raw = QString::fromStdString(value.get<std::string>());
        const QString trimmed = raw.trimmed();
        if (!trimmed.startsWith(QLatin1Char('[')) && !trimmed.startsWith(QLatin1Char('{')))
            return raw;
        const auto decoded = parseJson(trimmed.toUtf8());
        if (!decoded)
            return raw;
        message = *decoded;
    }
    if (message.is_array())
        message = languageMap(message);
    if (!message.is_object())
        return {};
    const auto under = [&](const QString &code) -> QString {
        const auto it = message.find(code.toStdString());
        return it == message.end() ? QString() : text(*it).trimmed();
    };
    for (const QString &code : {language, fallbackLanguage}) {
        const QString found = under(code);
        if (!found.isEmpty())
            return found;
    }
    for (const OrderedJson &entry : message) {
        const QString found = text(entry).trimmed();
        if (!found.isEmpty())
            return found;
    }
    return {};
}

std::optional<QDateTime> parseAnswerDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment.timeSpec() == Qt::LocalTime ? moment : moment.toLocalTime();
}

std::optional<QDateTime> parseAnswerDate(const AnswerValue &value)
{
    const auto *t = std::get_if<QString>(&value);
    return t ? parseAnswerDate(*t) : std::nullopt;
}

} // namespace kiosk
