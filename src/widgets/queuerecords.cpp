// The readers that turn a queue feed into table rows, texts and a desk's design. All of them are
// total: whatever the queue side sends, a missing or mistyped value reads as empty.

#include "widgets/queuehallservice.h"

#include <QStringList>

#include "base/jsontext.h"

using Json = nlohmann::ordered_json;

namespace {

// Goes through str(), so null, blank text and the word "null" come back as an empty string and
// callers need only isEmpty() to test for a value.
QString field(const Json &map, const char *key)
{
    return QueueHallService::str(jsonMember(map, key));
}

// The entry of the language, else English, else the first entry.
QString pick(const Json &value, const QString &language)
{
    // An empty array has to leave here, because the last step calls front(), which is undefined on
    // an empty array.
    if (!value.is_array() || value.empty())
        return {};
    auto lookUp = [&](const QString &code) -> std::optional<QString> {
        for (const Json &entry : value) {
            // The entry's code is lowercased but the wanted one is not, so language has to arrive
            // in lower case: "de" matches an entry "DE".
            if (!entry.is_object() || textForm(jsonMember(entry, "languageCode")).toLower() != code)
                continue;
            const QString text = field(entry, "text");
            // An entry with empty text ends the search for its code, so a later duplicate of that
            // code is not tried and the caller moves on to the next fallback.
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        }
        return std::nullopt;
    };
    if (auto text = lookUp(language))
        return *text;
    if (auto text = lookUp(QStringLiteral("en")))
        return *text;
    return value.front().is_object() ? field(value.front(), "text") : QString();
}

// Joins prefix and number with a hyphen and leaves out whichever is empty. With minDigits 3,
// prefix "A" and number "7" give "A-007"; without the prefix the result is "007".
QString ticketNumber(const Json &ticket, int minDigits)
{
    QString number = field(ticket, "ticketNumber");
    // Starting from false for an empty number keeps the padding from turning a missing number into
    // zeros.
    bool digitsOnly = !number.isEmpty();
    for (const QChar c : number)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // A number such as "7B" is not padded, and rightJustified() does not cut by default, so "1234"
    // with minDigits 3 keeps its four digits.
    if (minDigits > 0 && digitsOnly)
        number = number.rightJustified(minDigits, QLatin1Char('0'));
    QStringList parts;
    if (const QString prefix = field(ticket, "ticketPrefix"); !prefix.isEmpty())
        parts << prefix;
    if (!number.isEmpty())
        parts << number;
    return parts.join(QLatin1Char('-'));
}

// The title of the ticket-source column marks a reserved ticket.
QString sourceLabel(const Json &config)
{
    if (config.is_object()) {
        // A match with an empty displayName does not end the search, so the result is the first
        // non-empty title in depth-first order, whatever members the column is nested under.
        if (textForm(jsonMember(config, "key")) == QLatin1String("TABLE_COLUMN_QUEUE_TICKET_SOURCE")) {
            if (const QString name = field(config, "displayName"); !name.isEmpty())
                return name;
        }
        for (const auto &item : config.items()) {
            if (const QString found = sourceLabel(item.value()); !found.isEmpty())
                return found;
        }
    } else if (config.is_array()) {
        for (const Json &item : config) {
            if (const QString found = sourceLabel(item); !found.isEmpty())
                return found;
        }
    }
    return {};
}

// Fills the same eight keys whatever is missing. A null ticket makes a plain desk row: the
// sequence cell shows the desk's status, and the service and source cells are empty.
Json record(const Json *ticket, const Json &desk, const QString &language, const QString &label)
{
    const QString status = field(desk, "status");
    // The 0 turns padding off, so rows show the number as the feed has it; textValue() takes a
    // width from its caller instead.
    const QString text = ticket ? ticketNumber(*ticket, 0) : QString();
    const bool reserved = ticket && field(*ticket, "source").toUpper() == QLatin1String("RESERVATION");
    Json row = Json::object();
    row["TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"] = (text.isEmpty() ? status : text).toStdString();
    row["TABLE_COLUMN_QUEUE_DESK_NUMBER"] = field(desk, "number").toStdString();
    row["TABLE_COLUMN_QUEUE_DESK_NAME"] = field(desk, "name").toStdString();
    row["TABLE_COLUMN_QUEUE_DESK_LOCATION"] = pick(jsonMember(desk, "location"), language).toStdString();
    row["TABLE_COLUMN_QUEUE_DESK_STATUS"] = status.toStdString();
    row["TABLE_COLUMN_QUEUE_EMPLOYEE_NAME"] = QueueHallService::employee(desk).toStdString();
    row["TABLE_COLUMN_QUEUE_SERVICE_NAME"] =
        (ticket ? pick(jsonMember(*ticket, "serviceText"), language) : QString()).toStdString();
    // Without a titled source column in the config the label is empty, and the cell then stays
    // blank even for a reserved ticket.
    row["TABLE_COLUMN_QUEUE_TICKET_SOURCE"] = (reserved ? label : QString()).toStdString();
    return row;
}

// Builds a desk object from the desk fields on the ticket, so ticket rows and desk rows can share
// record().
Json ticketRow(const Json &ticket, const QString &language, const QString &label)
{
    Json desk = Json::object();
    desk["number"] = jsonMember(ticket, "deskNumber");
    desk["name"] = jsonMember(ticket, "deskName");
    desk["location"] = jsonMember(ticket, "deskLocation");
    desk["status"] = jsonMember(ticket, "deskStatus");
    // The name is resolved from the ticket first and stored under the last key employee() tries.
    // The temporary desk has no other employee key, so record() reads this same name back.
    desk["deskEmployeeName"] = QueueHallService::employee(ticket).toStdString();
    return record(&ticket, desk, language, label);
}

// Prefers the status in the feed's desk list, matched by servicePointId, to the copy on the
// ticket. A matching desk with an empty status is passed over, and without a usable match the
// ticket's copy is returned.
QString deskStatusOf(const Json &feed, const Json &ticket)
{
    if (const QString point = field(ticket, "servicePointId"); !point.isEmpty()) {
        for (const Json &desk : QueueHallService::maps(jsonMember(feed, "deskView"))) {
            if (field(desk, "servicePointId") == point && !field(desk, "status").isEmpty())
                return field(desk, "status");
        }
    }
    return field(ticket, "deskStatus");
}

// Desk values replace those the ticket brought along. The ticket has to be an object, since keyed
// assignment throws on a string, number or array; callers pass entries from maps() or a value
// tested with is_object().
Json joinDesk(const Json &ticket, const Json &desk)
{
    Json joined = ticket;
    joined["servicePointId"] = jsonMember(desk, "servicePointId");
    joined["deskCode"] = jsonMember(desk, "code");
    joined["deskNumber"] = jsonMember(desk, "number");
    joined["deskName"] = jsonMember(desk, "name");
    joined["deskLocation"] = jsonMember(desk, "location");
    joined["deskIsActive"] = jsonMember(desk, "isActive");
    joined["deskIsOpen"] = jsonMember(desk, "isOpen");
    joined["deskStatus"] = jsonMember(desk, "status");
    joined["deskEmployeeName"] = QueueHallService::employee(desk).toStdString();
    return joined;
}

} // namespace

QString deskDesignStateName(DeskDesignState state)
{
    switch (state) {
    case DeskDesignState::available:
        return QStringLiteral("available");
    case DeskDesignState::idle:
        return QStringLiteral("idle");
    case DeskDesignState::serving:
        break;
    }
    return QStringLiteral("serving");
}

// A recognised status decides alone, and the open flag counts only for an unknown or empty one: no
// status with isOpen false gives idle, with isOpen true or null it gives serving.
DeskDesignState deskDesignStateFromStatus(const Json &status, const Json &isOpen)
{
    const QString text = status.is_null() ? QString() : textForm(status).trimmed().toUpper();
    if (text == QLatin1String("AVAILABLE"))
        return DeskDesignState::available;
    if (text == QLatin1String("CALLING") || text == QLatin1String("SERVING"))
        return DeskDesignState::serving;
    if (text == QLatin1String("ON_BREAK") || text == QLatin1String("UNAVAILABLE") || text == QLatin1String("OFFLINE"))
        return DeskDesignState::idle;
    return isOpen.is_boolean() && !isOpen.get<bool>() ? DeskDesignState::idle : DeskDesignState::serving;
}

QString QueueHallService::str(const Json &value)
{
    if (value.is_null())
        return {};
    const QString text = textForm(value).trimmed();
    return text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QString() : text;
}

// Copies the object entries in order and drops the rest; a value that is not an array gives an
// empty array. Callers can loop and index without type checks, but positions count the kept
// entries only.
Json QueueHallService::maps(const Json &value)
{
    Json list = Json::array();
    if (value.is_array()) {
        for (const Json &item : value) {
            if (item.is_object())
                list.push_back(item);
        }
    }
    return list;
}

// The first non-empty source wins: the nested employee's name, then its first and last name
// joined, then the flat keys in the order listed. A single name part is returned without a stray
// space.
QString QueueHallService::employee(const Json &map)
{
    const Json &current = jsonMember(map, "currentEmployee");
    if (current.is_object()) {
        if (const QString name = field(current, "name"); !name.isEmpty())
            return name;
        QStringList parts;
        for (const char *key : {"firstName", "lastName"}) {
            if (const QString part = field(current, key); !part.isEmpty())
                parts << part;
        }
        if (!parts.isEmpty())
            return parts.join(QLatin1Char(' '));
    }
    for (const char *key : {"calledByEmployeeName", "deskEmployeeName"}) {
        if (const QString name = field(map, key); !name.isEmpty())
            return name;
    }
    return {};
}

// Reshapes a one-desk reply into the lists that toRecords() and textValue() read from a hall feed.
// Members that are not overwritten stay in the result, among them "desk", which textValue() reads
// directly.
Json QueueHallService::deskAsHall(const Json &reply)
{
    const Json &deskValue = jsonMember(reply, "desk");
    // A missing desk becomes an empty object, so deskView still gets its one entry and the joins
    // below still have an object to read from.
    const Json desk = deskValue.is_object() ? deskValue : Json::object();
    const Json &ticketValue = jsonMember(reply, "currentTicket");
    const bool hasTicket = ticketValue.is_object();
    Json result = reply;
    Json deskEntry = desk;
    // toRecords() looks for a desk row's ticket inside the desk, so the ticket is copied there;
    // null makes that row show the desk's status.
    deskEntry["currentTicket"] = hasTicket ? ticketValue : Json();
    // Json::array() is spelled out because a bare braced list around one JSON value may become a
    // copy of that value instead of an array holding it.
    result["deskView"] = Json::array({deskEntry});
    Json tickets = Json::array();
    // A ticketView array is used even when it is empty; currentTicket stands in only when there is
    // no such array.
    if (jsonMember(reply, "ticketView").is_array()) {
        for (const Json &ticket : maps(jsonMember(reply, "ticketView")))
            tickets.push_back(joinDesk(ticket, desk));
    } else if (hasTicket) {
        tickets.push_back(joinDesk(ticketValue, desk));
    }
    result["ticketView"] = tickets;
    Json absent = Json::array();
    for (const Json &ticket : maps(jsonMember(reply, "absentTickets")))
        absent.push_back(joinDesk(ticket, desk));
    result["absentView"] = absent;
    // QueueScreen::computeState() reads these two from the top level of the feed.
    result["deskStatus"] = jsonMember(desk, "status");
    result["deskIsOpen"] = jsonMember(desk, "isOpen");
    return result;
}

bool QueueHallService::isTextKey(const std::optional<QString> &key)
{
    // These are the keys textValue() answers, so a key added in one place has to be added in the
    // other.
    static const QStringList keys = {
        QStringLiteral("TEXT_QUEUE_TICKET_NUMBER"), QStringLiteral("TEXT_QUEUE_SERVICE_NAME"),
        QStringLiteral("TEXT_QUEUE_DESK_NUMBER"),   QStringLiteral("TEXT_QUEUE_DESK_NAME"),
        QStringLiteral("TEXT_QUEUE_DESK_LOCATION"), QStringLiteral("TEXT_QUEUE_CALLER_STATUS"),
        QStringLiteral("TEXT_QUEUE_EMPLOYEE_NAME"), QStringLiteral("TEXT_QUEUE_BRANCH_NAME"),
        QStringLiteral("TEXT_QUEUE_BRANCH_CODE"),
    };
    return key && keys.contains(*key);
}

// listAbsent goes before deskView, and skipFirst counts only for the plain ticket list. A missing
// source list gives an empty array, not null.
Json QueueHallService::toRecords(const Json &feed, const QString &language, bool listAbsent, const Json &config,
                                 bool deskView, bool skipFirst)
{
    const QString label = sourceLabel(config);
    Json rows = Json::array();
    if (listAbsent) {
        for (const Json &ticket : maps(jsonMember(feed, "absentView")))
            rows.push_back(ticketRow(ticket, language, label));
        return rows;
    }
    if (!deskView) {
        const Json tickets = maps(jsonMember(feed, "ticketView"));
        // With three tickets and skipFirst set, rows come from indexes 1 and 2; a single ticket
        // gives none.
        for (size_t i = skipFirst ? 1 : 0; i < tickets.size(); ++i)
            rows.push_back(ticketRow(tickets[i], language, label));
        return rows;
    }
    for (const Json &desk : maps(jsonMember(feed, "deskView"))) {
        const Json &active = jsonMember(desk, "isActive");
        // Only an explicit false hides a desk; a missing or non-boolean isActive leaves it in.
        if (active.is_boolean() && !active.get<bool>())
            continue;
        const Json &ticket = jsonMember(desk, "currentTicket");
        rows.push_back(record(ticket.is_object() ? &ticket : nullptr, desk, language, label));
    }
    return rows;
}

QString QueueHallService::textValue(const Json &feed, const QString &key, const QString &language, int minDigits)
{
    if (!feed.is_object())
        return {};
    const Json tickets = maps(jsonMember(feed, "ticketView"));
    // Points into the local copy above, so it must not outlive this call.
    const Json *ticket = tickets.empty() ? nullptr : &tickets.front();
    const Json &deskValue = jsonMember(feed, "desk");
    const Json desk = deskValue.is_object() ? deskValue : Json::object();
    const QString status = ticket ? field(*ticket, "status") : QString();
    // A finished ticket gives up its texts: the number key answers with the desk's status, for
    // example "AVAILABLE", and the service name becomes empty. The comparison is case-sensitive.
    const bool finished = status == QLatin1String("COMPLETED") || status == QLatin1String("NO_SHOW") ||
                          status == QLatin1String("CANCELLED");
    // The ticket's own value wins; the desk object fills in when there is no ticket or its value
    // is empty.
    auto ticketOr = [&](const char *ticketKey, const char *deskKey) {
        const QString own = ticket ? field(*ticket, ticketKey) : QString();
        return own.isEmpty() ? field(desk, deskKey) : own;
    };
    if (key == QLatin1String("TEXT_QUEUE_TICKET_NUMBER")) {
        if (!ticket)
            return {};
        return finished ? deskStatusOf(feed, *ticket) : ticketNumber(*ticket, minDigits);
    }
    if (key == QLatin1String("TEXT_QUEUE_SERVICE_NAME"))
        return finished || !ticket ? QString() : pick(jsonMember(*ticket, "serviceText"), language);
    if (key == QLatin1String("TEXT_QUEUE_DESK_NUMBER"))
        return ticketOr("deskNumber", "number");
    if (key == QLatin1String("TEXT_QUEUE_DESK_NAME"))
        return ticketOr("deskName", "name");
    if (key == QLatin1String("TEXT_QUEUE_DESK_LOCATION"))
        return pick(ticket ? jsonMember(*ticket, "deskLocation") : jsonMember(desk, "location"), language);
    if (key == QLatin1String("TEXT_QUEUE_CALLER_STATUS"))
        return ticketOr("deskStatus", "status");
    if (key == QLatin1String("TEXT_QUEUE_EMPLOYEE_NAME")) {
        // A desk object settles the answer even when it names nobody; the ticket is asked only
        // when the feed has no desk object.
        if (deskValue.is_object())
            return employee(desk);
        return ticket ? employee(*ticket) : QString();
    }
    if (key == QLatin1String("TEXT_QUEUE_BRANCH_NAME"))
        return field(feed, "branchName");
    if (key == QLatin1String("TEXT_QUEUE_BRANCH_CODE"))
        return field(feed, "branchCode");
    return {};
}
