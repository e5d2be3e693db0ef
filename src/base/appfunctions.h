#pragma once

#include <QString>

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

// The one logging entry point of the player: hands the text to the log service and never
// waits for the disk. Level 0 is the most important; the default is 3.
void safePrint(const QString &text, int level = 3);
void safePrint(const char *text, int level = 3);
void safePrint(const std::string &text, int level = 3);
// Values that are not text are logged in their text form ("{a: 1, b: [x, y]}", "4.0", "null").
void safePrint(const nlohmann::ordered_json &value, int level = 3);
// An error is logged as its message.
void safePrint(const std::exception &error, int level = 3);
