/*
 * Turns each accepted kind of value into a QString and passes it with its level to
 * LogService::log. Plain and standard strings are read as UTF-8; JSON goes through textForm.
 */
#include "base/appfunctions.h"

#include "base/jsontext.h"
#include "base/logservice.h"

void safePrint(const QString &text, int level)
{
    LogService::log(text, level);
}

void safePrint(const char *text, int level)
{
    LogService::log(QString::fromUtf8(text), level);
}

void safePrint(const std::string &text, int level)
{
    LogService::log(QString::fromStdString(text), level);
}

void safePrint(const nlohmann::ordered_json &value, int level)
{
    LogService::log(textForm(value), level);
}

void safePrint(const std::exception &error, int level)
{
    LogService::log(QString::fromUtf8(error.what()), level);
}
