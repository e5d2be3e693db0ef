#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The KEY=value lines of an os-release file, with shell-style quoting undone.
QHash<QString, QString> parseOsReleaseFields(const QByteArray &text);
