#pragma once

#include <QColor>
#include <QString>

#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The lift display's settings, the reading of the controller's XML status file and the one error type
// every failure of the display becomes. Nothing here touches the network.

enum class KoneErrorKind {
    config,
    unreachable,
    auth,
    hostKey,
    connection,
    fileNotFound,
    permissionDenied,
    noXmlFile,
    timeout,
    malformedXml,
    pathNotFound,
    other,
};
// "KoneErrorKind." + the member's name.
QString koneErrorKindText(KoneErrorKind kind);

class KoneElevatorError : public std::exception {
public:
    KoneElevatorError(KoneErrorKind kind, QString title, QString message);

    KoneErrorKind kind;
    QString title;
    QString message;

    // title + ": " + message
    QString text() const;
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const KoneElevatorError &other) const
    {
        return kind == other.kind && title == other.title && message == other.message;
    }

private:
    std::string m_what;
};

enum class KoneDirection { up, down, none };
QString koneDirectionText(KoneDirection direction);

struct KoneReading {
    QString floor;
    KoneDirection direction = KoneDirection::none;
    // Why the direction path gave no value.
    std::optional<QString> warning;
};

struct KoneElevatorConfig {
    QString host;
    int port = 22;
    QString username;
    QString password;
    QString remoteBasePath;
    QString floorPath;
    QString directionPath;
    QString upValue;
    QString downValue;
    bool arrowOnRight = false;
    QString arrowShape = QStringLiteral("normal");
    double arrowSize = 60;
    QString arrowColor = QStringLiteral("#0C0C21");
    double numberSize = 70;
    QString numberColor = QStringLiteral("#0C0C21");
    bool backgroundTransparent = true;
    QString backgroundColor = QStringLiteral("#FFFFFF");

    static KoneElevatorConfig fromRaw(const nlohmann::ordered_json &raw);
    std::optional<KoneElevatorError> validate() const;
    // Compares two configurations in memory only: it holds the password, so it is never printed or kept.
    QString connectionKey() const;
};

// A map as it is, or a text holding a JSON map; anything else is an empty map.
nlohmann::ordered_json koneAsMap(const nlohmann::ordered_json &value);
QColor parseKoneColor(const QString &text, const QColor &fallback = QColor(0x0C, 0x0C, 0x21));
QString normalizeKoneArrowShape(const nlohmann::ordered_json &value);

// Why the XML parser refused a text.
struct KoneXmlError : std::exception {
    QString message;
    bool hasPosition = false;
    qint64 line = 0;
    qint64 column = 0;
    const char *what() const noexcept override { return "XML parse error"; }
};

// {root name: value}: a value is a text or a map of "@attribute", child names (a list when a name
// repeats) and "#text". Throws KoneXmlError when the text is not well-formed XML.
nlohmann::ordered_json koneXmlToTree(const QString &text);
// Drops indices ("Car[2]", "Car.0") and empty pieces: repeated elements always give their first match.
QString collapseKonePath(const QString &path);
QString readKoneValue(const nlohmann::ordered_json &tree, const QString &path);
std::optional<QString> koneMissingPathReason(const nlohmann::ordered_json &tree, const QString &path);
// Throws KoneElevatorError of kind malformedXml or pathNotFound; `label` names the file in messages.
KoneReading readKoneElevator(const QString &xml, const KoneElevatorConfig &config, const QString &label);
KoneDirection resolveKoneDirection(const QString &value, const QString &upValue, const QString &downValue);
