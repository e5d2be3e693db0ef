#pragma once

#include <QByteArray>

#include "base/jsontext.h"
#include "kiosk/kioskanswers.h"

// JSON texts written with single quotes, for readability.
inline OrderedJson dq(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

inline std::optional<QString> optionalText(const OrderedJson &value)
{
    return value.is_string() ? std::optional<QString>(QString::fromStdString(value.get<std::string>())) : std::nullopt;
}

// A question as the services payload would describe it (only the keys the tests use).
inline kiosk::KioskRequiredField fieldFrom(const OrderedJson &json)
{
    kiosk::KioskRequiredField field;
    field.id = readString(json, "id", QStringLiteral("f1"));
    field.fieldType = readString(json, "fieldType").toUpper();
    field.formatCode = optionalText(jsonMember(json, "formatCode"));
    field.formatPattern = optionalText(jsonMember(json, "formatPattern"));
    field.formatMessage = jsonMember(json, "formatMessage");
    field.isRequired = readBool(json, "isRequired");
    for (const OrderedJson &option : readArray(json, "options"))
        field.options.push_back({readString(option, "value"), jsonMember(option, "label")});
    for (const OrderedJson &rule : readArray(json, "validations"))
        field.validations.push_back({readString(rule, "ruleCode").toUpper(), jsonMember(rule, "ruleValue"),
                                     jsonMember(rule, "validationMessage")});
    return field;
}

// null: none; a text; a list of texts; a truth value; {'file': name, 'size': bytes}: a file.
inline kiosk::AnswerValue answerFrom(const OrderedJson &json)
{
    if (json.is_string())
        return QString::fromStdString(json.get<std::string>());
    if (json.is_boolean())
        return json.get<bool>();
    if (json.is_array()) {
        QStringList items;
        for (const OrderedJson &item : json)
            items << QString::fromStdString(item.get<std::string>());
        return items;
    }
    if (json.is_object())
        return kiosk::KioskFile{readString(json, "file"), QByteArray(readInt64(json, "size"), 'x')};
    return std::monostate();
}
