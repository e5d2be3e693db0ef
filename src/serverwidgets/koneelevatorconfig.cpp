/*
 * Turns raw settings into a checked KoneElevatorConfig, and a controller's XML status text into a
 * floor and a direction. Settings pass through fromRaw(), which replaces unusable values with
 * defaults, and then validate(), which reports what a display can't run without. Status text
 * passes through koneXmlToTree() into a JSON tree, and dotted paths such as "Lift.Car.Floor" are
 * walked through that tree one name at a time. readKoneElevator() joins the two halves and turns
 * parse and floor path failures into KoneElevatorError. The functions keep no state between calls.
 */
#include "serverwidgets/koneelevatorconfig.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>
#include <vector>

#include "base/jsontext.h"

using Json = nlohmann::ordered_json;

namespace {

// Null and "" both count as not set. Zero, false and a text of blanks do not, so they reach the
// caller's own conversion.
bool absent(const Json &value)
{
    return value.is_null() || (value.is_string() && value.get_ref<const std::string &>().empty());
}

QString strRule(const Json &value, const QString &fallback)
{
    return absent(value) ? fallback : textForm(value);
}

// Takes a number or a text holding one, so 80 and " 80 " give the same result. Unreadable input
// gives the fallback, while a readable number out of range gives the nearest limit: with 5 to 100,
// 150 becomes 100.
double clampRule(const Json &value, double low, double high, double fallback)
{
    if (absent(value))
        return fallback;
    double number = fallback;
    if (value.is_number()) {
        number = value.get<double>();
    } else {
        bool ok = false;
        number = textForm(value).trimmed().toDouble(&ok);
        if (!ok)
            number = fallback;
    }
    // This must come before the clamp, because NaN passes through std::clamp unchanged and an
    // infinity would become a limit instead of the fallback.
    if (!std::isfinite(number))
        number = fallback;
    return std::clamp(number, low, high);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// One step of a path: the values under `piece` of the maps in `nodes`, a list's maps included.
std::vector<Json> step(const std::vector<Json> &nodes, const std::string &piece)
{
    // The result keeps document order, which is what lets callers take the front element as the
    // first match.
    std::vector<Json> next;
    for (const Json &node : nodes) {
        if (node.is_array()) {
            for (const Json &element : node) {
                // Elements without this name are skipped, so "Car.Floor" gives the floor of the
                // first Car that has one, even if an earlier Car has none.
                if (element.is_object() && element.contains(piece))
                    next.push_back(element[piece]);
            }
        } else if (node.is_object() && node.contains(piece)) {
            next.push_back(node[piece]);
        }
    }
    return next;
}

// Opens one level of lists, since a last name that repeats arrives as a single list value:
// [["3","5"]] becomes ["3","5"], whose front is "3".
std::vector<Json> flattened(const std::vector<Json> &nodes)
{
    std::vector<Json> flat;
    for (const Json &node : nodes) {
        if (node.is_array()) {
            for (const Json &element : node)
                flat.push_back(element);
        } else {
            flat.push_back(node);
        }
    }
    return flat;
}

// A tree from koneXmlToTree() has exactly one key, the root element's name. Other input gives an
// empty text.
QString rootName(const Json &tree)
{
    return tree.is_object() && !tree.empty() ? QString::fromStdString(tree.begin().key()) : QString();
}

// An element's value; the reader stands on its start tag and ends on its end tag.
Json elementValue(QXmlStreamReader &reader, int depth)
{
    // The "@" keeps an attribute apart from a child of the same name, as no XML name can start
    // with that sign.
    Json map = Json::object();
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        map["@" + attribute.qualifiedName().toString().toStdString()] = attribute.value().toString().toStdString();
    QString text;
    bool hasChildren = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Each nested call consumes its child's end tag, so an end tag seen here closes this
        // element.
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token == QXmlStreamReader::Characters) {
            text += reader.text();
        } else if (token == QXmlStreamReader::StartElement) {
            // Outside text: a file nested this deep is not a status file, and the walk must not run out of stack.
            if (depth >= kMaxJsonNesting) {
                // A raised error makes atEnd() true, so the loops of all enclosing calls stop as
                // well and koneXmlToTree() sees the failure.
                reader.raiseError(QStringLiteral("elements nest too deeply"));
                break;
            }
            hasChildren = true;
            const std::string name = reader.qualifiedName().toString().toStdString();
            Json child = elementValue(reader, depth + 1);
            // A value made here is a text or a map, never a list, so a list under a name can only
            // mean repeats. The first child is stored plain, the second turns the entry into a
            // two-item list and later ones are appended.
            if (!map.contains(name)) {
                map[name] = std::move(child);
            } else if (map[name].is_array()) {
                map[name].push_back(std::move(child));
            } else {
                map[name] = Json::array({map[name], std::move(child)});
            }
        }
    }
    // Text between child elements is dropped, which also discards the indentation of a formatted
    // file.
    if (hasChildren)
        return map;
    const QString trimmed = text.trimmed();
    // Without attributes or children the value is the bare text: <Floor>3</Floor> gives "3" and
    // <Floor/> gives "". With an attribute, <Floor id="1">3</Floor> gives {"@id":"1","#text":"3"}.
    if (map.empty())
        return trimmed.toStdString();
    if (!trimmed.isEmpty())
        map["#text"] = trimmed.toStdString();
    return map;
}

} // namespace

// The table is indexed by the enum's value, so it must list the names in the order of
// KoneErrorKind. For example, timeout is entry 8, counted from 0. A new kind needs its name at the
// same position here.
QString koneErrorKindText(KoneErrorKind kind)
{
    static const char *const names[] = {
        "config",           "unreachable", "auth",    "hostKey",      "connection",   "fileNotFound",
        "permissionDenied", "noXmlFile",   "timeout", "malformedXml", "pathNotFound", "other"};
    return QStringLiteral("KoneErrorKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

// m_what is declared after title and message and so is initialised after them, which lets text()
// read both. It is stored because what() hands out a pointer into it; changing title or message
// later does not alter it.
KoneElevatorError::KoneElevatorError(KoneErrorKind kind_, QString title_, QString message_)
    : kind(kind_), title(std::move(title_)), message(std::move(message_)), m_what(text().toStdString())
{
}

QString KoneElevatorError::text() const
{
    return title + QStringLiteral(": ") + message;
}

QString koneDirectionText(KoneDirection direction)
{
    switch (direction) {
    case KoneDirection::up:
        return QStringLiteral("KoneDirection.up");
    case KoneDirection::down:
        return QStringLiteral("KoneDirection.down");
    case KoneDirection::none:
        break;
    }
    return QStringLiteral("KoneDirection.none");
}

Json koneAsMap(const Json &value)
{
    return objectOrObjectText(value);
}

// Each group goes through koneAsMap(), so a group may be a map or a JSON text of one, and a group
// of another type acts as empty. No input is refused here; what is missing shows up in validate().
KoneElevatorConfig KoneElevatorConfig::fromRaw(const Json &raw)
{
    const Json root = koneAsMap(raw);
    const Json ssh = koneAsMap(jsonMember(root, "ssh"));
    const Json mapping = koneAsMap(jsonMember(root, "mapping"));
    const Json direction = koneAsMap(jsonMember(mapping, "direction"));
    const Json layout = koneAsMap(jsonMember(root, "layout"));
    const Json arrow = koneAsMap(jsonMember(root, "arrow"));
    const Json number = koneAsMap(jsonMember(root, "number"));
    const Json background = koneAsMap(jsonMember(root, "background"));

    KoneElevatorConfig config;
    config.host = strRule(jsonMember(ssh, "host"), QString()).trimmed();
    // Clamping comes before rounding, so the result stays within 1 to 65535: 70000 gives 65535 and
    // 22.6 gives 23.
    config.port = static_cast<int>(std::lround(clampRule(jsonMember(ssh, "port"), 1, 65535, 22)));
    // The login texts are kept exactly as given, blanks included, unlike the host and the path.
    config.username = strRule(jsonMember(ssh, "username"), QString());
    config.password = strRule(jsonMember(ssh, "password"), QString());
    config.remoteBasePath = strRule(jsonMember(ssh, "remoteBasePath"), QString()).trimmed();
    config.floorPath = collapseKonePath(strRule(jsonMember(mapping, "floorPath"), QString()));
    config.directionPath = collapseKonePath(strRule(jsonMember(direction, "path"), QString()));
    config.upValue = strRule(jsonMember(direction, "upValue"), QString()).trimmed();
    config.downValue = strRule(jsonMember(direction, "downValue"), QString()).trimmed();
    const Json &position = jsonMember(layout, "arrowPosition");
    // Only the exact text "right" moves the arrow; other values leave it on the left.
    config.arrowOnRight = position.is_string() && position.get_ref<const std::string &>() == "right";
    config.arrowShape = normalizeKoneArrowShape(jsonMember(arrow, "shape"));
    config.arrowSize = clampRule(jsonMember(arrow, "size"), 5, 100, 60);
    config.arrowColor = strRule(jsonMember(arrow, "color"), QStringLiteral("#0C0C21"));
    config.numberSize = clampRule(jsonMember(number, "size"), 5, 100, 70);
    config.numberColor = strRule(jsonMember(number, "color"), QStringLiteral("#0C0C21"));
    const Json &transparent = jsonMember(background, "transparent");
    // Only a real boolean false makes the background opaque. A missing value or the text "false"
    // keeps it transparent.
    config.backgroundTransparent = !(transparent.is_boolean() && !transparent.get<bool>());
    config.backgroundColor = strRule(jsonMember(background, "color"), QStringLiteral("#FFFFFF"));
    return config;
}

// Returns the first problem that stops the display from polling, or nothing. An empty password is
// accepted, and so is an empty direction path as long as no up or down value is set.
std::optional<KoneElevatorError> KoneElevatorConfig::validate() const
{
    QStringList missing;
    if (host.isEmpty())
        missing << QStringLiteral("SSH host");
    if (username.isEmpty())
        missing << QStringLiteral("SSH username");
    if (remoteBasePath.isEmpty())
        missing << QStringLiteral("remote path");
    if (floorPath.isEmpty())
        missing << QStringLiteral("floor path");
    // All missing fields are gathered first, so one message names them together, as in "Missing
    // SSH host, floor path."
    if (!missing.isEmpty())
        return KoneElevatorError(KoneErrorKind::config, QStringLiteral("Widget not configured"),
                                 QStringLiteral("Missing ") + missing.join(QStringLiteral(", ")) + QLatin1Char('.'));
    if (directionPath.isEmpty() && (!upValue.isEmpty() || !downValue.isEmpty()))
        return KoneElevatorError(KoneErrorKind::config, QStringLiteral("Widget not configured"),
                                 QStringLiteral("Up/down values are set but the direction path is missing."));
    return std::nullopt;
}

// Covers what decides which server, login and remote path are used. The paths into the XML are
// left out, because changing them needs no new connection.
QString KoneElevatorConfig::connectionKey() const
{
    return QStringList{host, QString::number(port), username, password, remoteBasePath}.join(QLatin1Char('|'));
}

// Reads "transparent", #rgb, #rrggbb, #rrggbbaa, rgb() and rgba(), ignoring case and outer blanks.
// Other text, colour names such as "red" included, gives the fallback.
QColor parseKoneColor(const QString &input, const QColor &fallback)
{
    const QString text = input.trimmed().toLower();
    if (text == QLatin1String("transparent"))
        return QColor(0, 0, 0, 0);
    if (text.startsWith(QLatin1Char('#'))) {
        QString digits = text.mid(1);
        // Short and six-digit forms are widened to eight digits: "#0af" becomes "00aaff" and then
        // "00aaffff".
        if (digits.size() == 3)
            digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
        if (digits.size() == 6)
            digits += QStringLiteral("ff");
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8}$"));
        // Other lengths, such as four digits, fail here as well, and the check guarantees that the
        // conversion below fits in 32 bits.
        if (!hex.match(digits).hasMatch())
            return fallback;
        // Alpha is in the lowest byte here, whereas QColor's own eight-digit text form puts it
        // first, so the text can't simply be passed to QColor.
        const uint value = digits.toUInt(nullptr, 16);
        return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }
    static const QRegularExpression function(QStringLiteral("rgba?\\(([^)]+)\\)"));
    const QRegularExpressionMatch match = function.match(text);
    if (!match.hasMatch())
        return fallback;
    QStringList pieces = match.captured(1).split(QLatin1Char(','));
    for (QString &piece : pieces)
        piece = piece.trimmed();
    if (pieces.size() < 3)
        return fallback;
    // A channel that is not a number counts as 0, and others are rounded and limited: "300" gives
    // 255 and "12.6" gives 13.
    const auto channel = [&](int i) {
        bool ok = false;
        const double value = pieces[i].toDouble(&ok);
        return ok && std::isfinite(value) ? static_cast<int>(std::clamp(std::round(value), 0.0, 255.0)) : 0;
    };
    double alpha = 1;
    if (pieces.size() > 3) {
        bool ok = false;
        alpha = pieces[3].toDouble(&ok);
        // Unreadable alpha means opaque. An infinity needs no test, since the clamp below brings
        // it into 0 to 1.
        if (!ok || std::isnan(alpha))
            alpha = 1;
    }
    QColor colour(channel(0), channel(1), channel(2));
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// Names must match exactly, case included, so "Thin" gives "normal".
QString normalizeKoneArrowShape(const Json &value)
{
    static const QStringList shapes = {QStringLiteral("normal"),   QStringLiteral("thin"),
                                       QStringLiteral("chevron"),  QStringLiteral("doubleChevron"),
                                       QStringLiteral("triangle"), QStringLiteral("circle")};
    if (value.is_string()) {
        const QString name = QString::fromStdString(value.get<std::string>());
        if (shapes.contains(name))
            return name;
    }
    return QStringLiteral("normal");
}

// Builds the whole tree or throws; a partly read document is never returned.
Json koneXmlToTree(const QString &input)
{
    // An XML declaration must stand at the very start of a document, so leading blanks would make
    // the parser refuse it.
    QXmlStreamReader reader(input.trimmed());
    // Names stay as written, prefix and colon included.
    reader.setNamespaceProcessing(false);
    Json tree;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const std::string name = reader.qualifiedName().toString().toStdString();
            // elementValue() returns on the root's end tag, so the loop below reads only what
            // follows the root.
            Json value = elementValue(reader, 1);
            if (!reader.hasError())
                tree = Json::object({{name, std::move(value)}});
            // The rest of the document must still be well-formed.
            while (!reader.atEnd() && !reader.hasError())
                reader.readNext();
        }
    }
    if (reader.hasError() || tree.is_null()) {
        KoneXmlError error;
        error.message = reader.hasError() ? reader.errorString() : QStringLiteral("no root element");
        // Only syntax errors get a position. The nesting limit raises a custom error, so it is
        // reported without line and column.
        const bool syntax = reader.error() == QXmlStreamReader::NotWellFormedError ||
                            reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
        error.hasPosition = reader.hasError() && syntax;
        error.line = reader.lineNumber();
        error.column = reader.columnNumber();
        throw error;
    }
    return tree;
}

// "Lift.Car[2].Floor" and "Lift.Car.0.Floor" both become "Lift.Car.Floor". Purely numeric pieces
// can be dropped without losing an element, because XML names can't start with a digit.
QString collapseKonePath(const QString &path)
{
    static const QRegularExpression index(QStringLiteral("\\[\\d*\\]"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QString text = path;
    text.remove(index);
    QStringList kept;
    for (const QString &piece : text.split(QLatin1Char('.'))) {
        if (!piece.isEmpty() && !digits.match(piece).hasMatch())
            kept << piece;
    }
    return kept.join(QLatin1Char('.'));
}

// An empty result can mean a missing path, an empty element or a group of elements;
// koneMissingPathReason() tells these apart.
QString readKoneValue(const Json &tree, const QString &path)
{
    const QString collapsed = collapseKonePath(path);
    if (collapsed.isEmpty())
        return QString();
    std::vector<Json> nodes{tree};
    for (const QString &piece : collapsed.split(QLatin1Char('.'))) {
        nodes = step(nodes, piece.toStdString());
        if (nodes.empty())
            return QString();
    }
    const std::vector<Json> flat = flattened(nodes);
    if (flat.empty() || flat.front().is_null())
        return QString();
    const Json &first = flat.front();
    // An element with attributes is a map, so its own text has to be taken from "#text".
    if (first.is_object()) {
        const Json &text = jsonMember(first, "#text");
        return text.is_string() ? QString::fromStdString(text.get<std::string>()) : QString();
    }
    return textForm(first).trimmed();
}

// Walks the path as readKoneValue() does, but remembers the names that matched, so the message can
// say where the path broke. For "Lift.Car.Flor" it reports that "Flor" was not found under
// "Lift.Car".
std::optional<QString> koneMissingPathReason(const Json &tree, const QString &path)
{
    const QString collapsed = collapseKonePath(path);
    if (collapsed.isEmpty())
        return QStringLiteral("is empty");
    std::vector<Json> nodes{tree};
    QStringList matched;
    for (const QString &piece : collapsed.split(QLatin1Char('.'))) {
        nodes = step(nodes, piece.toStdString());
        if (nodes.empty()) {
            if (matched.isEmpty())
                return QStringLiteral("is not in the XML (root is ") + quoted(rootName(tree)) + QLatin1Char(')');
            return QStringLiteral("is not in the XML (") + quoted(piece) + QStringLiteral(" not found under ") +
                   quoted(matched.join(QLatin1Char('.'))) + QLatin1Char(')');
        }
        matched << piece;
    }
    const std::vector<Json> flat = flattened(nodes);
    // An empty element is the text "", not a map, so it passes as a value that happens to be
    // empty.
    if (!flat.empty() && flat.front().is_object() && !jsonMember(flat.front(), "#text").is_string())
        return QStringLiteral("points to a group of elements, not a value");
    return std::nullopt;
}

// The floor path is required and its absence throws, while a bad direction path only sets a
// warning and leaves the direction at none, so the floor can still be shown.
KoneReading readKoneElevator(const QString &xml, const KoneElevatorConfig &config, const QString &label)
{
    Json tree;
    try {
        tree = koneXmlToTree(xml);
    } catch (const KoneXmlError &error) {
        const QString position =
            error.hasPosition ? QStringLiteral(" (line %1, column %2)").arg(error.line).arg(error.column) : QString();
        throw KoneElevatorError(KoneErrorKind::malformedXml, QStringLiteral("Malformed XML"),
                                label + QStringLiteral(" is not valid XML: ") + error.message + position +
                                    QLatin1Char('.'));
    }
    if (const std::optional<QString> reason = koneMissingPathReason(tree, config.floorPath))
        throw KoneElevatorError(KoneErrorKind::pathNotFound, QStringLiteral("Floor path not found"),
                                QStringLiteral("Floor path ") + quoted(config.floorPath) + QLatin1Char(' ') + *reason +
                                    QLatin1Char('.'));
    KoneReading reading;
    if (!config.directionPath.isEmpty()) {
        if (const std::optional<QString> reason = koneMissingPathReason(tree, config.directionPath))
            reading.warning = QStringLiteral("Direction path ") + quoted(config.directionPath) + QLatin1Char(' ') +
                              *reason + QLatin1Char('.');
        else
            reading.direction =
                resolveKoneDirection(readKoneValue(tree, config.directionPath), config.upValue, config.downValue);
    }
    // This can be empty when the element exists without text; the caller decides what to show
    // then.
    reading.floor = readKoneValue(tree, config.floorPath);
    return reading;
}

// Compares without regard to case or outer blanks, so " UP " matches "up".
KoneDirection resolveKoneDirection(const QString &value, const QString &upValue, const QString &downValue)
{
    const QString seen = value.trimmed().toLower();
    const QString up = upValue.trimmed().toLower();
    const QString down = downValue.trimmed().toLower();
    // An empty setting must never match, or an empty status value would count as a direction. Up
    // is tested first and wins when both settings are equal.
    if (!up.isEmpty() && up == seen)
        return KoneDirection::up;
    if (down.isEmpty())
        return KoneDirection::none;
    return down == seen ? KoneDirection::down : KoneDirection::none;
}
