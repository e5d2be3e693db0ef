#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <nlohmann/json.hpp>

// Masks secrets before anything reaches a log line, the console or an exported archive.
// Every place that decides "is this a secret" asks here, so the list lives in one place.
namespace redaction {

// What a masked value reads as.
inline constexpr char kMask[] = "***";

// JSON keys and query-parameter names whose values are secrets (compared case-insensitively).
const QStringList &secretKeys();
bool isSecretKey(QStringView key);
bool isSecretKey(const std::string &key);

// Header names whose values are secrets: the secret keys plus the credential headers.
bool isSecretHeader(QStringView name);

// A copy with the value of every secret key, at any depth, replaced by "***".
nlohmann::ordered_json redactJson(const nlohmann::ordered_json &value);

// The same for a JSON text; a text that is not JSON comes back unchanged (logged bodies are
// best effort). A JSON text is written back compactly.
QString redactJsonText(const QString &text);
QByteArray redactJsonText(const QByteArray &text);

// "***" for a credential header, the value itself otherwise.
QString redactHeaderValue(const QString &name, const QString &value);
QByteArray redactHeaderValue(const QByteArray &name, const QByteArray &value);

// The URL with the values of secret query parameters and any password in the user info
// masked; its text form is what a log line may show.
QUrl redactUrl(const QUrl &url);
QString redactedUrlText(const QUrl &url);

// Scheme, host, port and path; each query value elided, user info and fragment dropped: query
// values of media, page and feed addresses often carry tokens. A local path comes back as it is.
QString addressForLog(const QString &address);
QString addressForLog(const QUrl &address);
// A text (an error message, say) with every http(s) address in it given as addressForLog gives it.
QString addressesElidedIn(const QString &text);
// A copy whose texts that are addresses with a query (http(s) or a server path from "/") are given
// as addressForLog gives them, at any depth: logged bodies and records name signed media sources.
nlohmann::ordered_json addressQueriesElided(const nlohmann::ordered_json &value);

} // namespace redaction
