/*
 * Reads a JSON file into one process-wide value and answers key lookups from it as text. A load
 * goes through reading, parsing and a shape check, and replaces the held value only at the end.
 * Lookups never trigger a load, so one must have succeeded before they give anything but empty
 * text or the fallback.
 */
#include "core/appconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "base/jsontext.h"

namespace {
// Absent until a load succeeds; a null value when the asset was JSON null.
std::optional<nlohmann::ordered_json> g_config;
} // namespace

QString AppConfig::defaultAssetPath()
{
    // Built from the executable's directory, so the working directory has no influence.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/config/Ombrel-config.json"));
}

std::optional<QString> AppConfig::load()
{
    return load(defaultAssetPath());
}

std::optional<QString> AppConfig::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read configuration asset %1: %2").arg(path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll can return partial data on a device error; without this check that would be reported
    // as bad JSON.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Cannot read configuration asset %1: %2").arg(path, file.errorString());

    // The parser also rejects text that is not valid UTF-8.
    QString error;
    auto decoded = parseJson(bytes, &error);
    if (!decoded)
        return QStringLiteral("Invalid configuration asset %1: %2").arg(path, error);
    if (!decoded->is_object() && !decoded->is_null()) {
        return QStringLiteral("Invalid configuration asset %1: expected a JSON object, got %2")
            .arg(path, QString::fromUtf8(decoded->type_name()));
    }
    g_config = std::move(*decoded);
    return std::nullopt;
}

bool AppConfig::isLoaded()
{
    return g_config.has_value();
}

QString AppConfig::get(const QString &key)
{
    // A JSON null asset counts as loaded, yet has no keys to search.
    if (!g_config || !g_config->is_object())
        return {};
    const auto it = g_config->find(key.toStdString());
    if (it == g_config->end() || it->is_null())
        return {};
    return textForm(*it);
}

QString AppConfig::get(const QString &key, const QString &fallback)
{
    const QString value = get(key);
    // A key present with empty text also gets the fallback.
    return value.isEmpty() ? fallback : value;
}

void AppConfig::resetForTests()
{
    g_config.reset();
}
