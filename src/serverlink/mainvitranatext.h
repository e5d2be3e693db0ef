#pragma once

// Small text helpers shared by the main screen's source files (for its log lines).

#include <QString>

#include <exception>

#include <nlohmann/json.hpp>

#include "base/jsontext.h"
#include "net/httptypes.h"

namespace mainvitranatext {

inline QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

inline bool isSuccessTrue(const nlohmann::ordered_json &envelope)
{
    return envelope.is_object() && envelope.value("isSuccess", nlohmann::ordered_json()) == true;
}

// Any value in its text form; absent and null give the empty text.
inline QString idText(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || object[key].is_null())
        return QString();
    return textForm(object[key]);
}

// Why a call came back without a usable answer, for the log.
inline QString failureText(const HttpResponse &response)
{
    QString text = httpErrorKindName(response.error);
    if (response.status > 0)
        text += QStringLiteral(" (status %1)").arg(response.status);
    if (!response.errorMessage.isEmpty())
        text += QStringLiteral(": ") + response.errorMessage;
    return text;
}

} // namespace mainvitranatext
