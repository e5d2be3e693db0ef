#include "schedule/schedulemodel.h"
#include "base/jsontext.h"

#include <QStringList>
#include <QTime>

#include <algorithm>
#include <limits>

#include "base/appfunctions.h"
#include "base/timetext.h"
#include "media/documentconfig.h"

namespace {

constexpr qint64 kDaySeconds = 24 * 3600;

bool isPresent(const OrderedJson &object, const char *key)
{
    return !jsonMember(object, key).is_null();
}

// An integer member, else the fallback (also for reals and texts: those are of the wrong kind).
int intOr(const OrderedJson &object, const char *key, int fallback)
{
    const OrderedJson &value = jsonMember(object, key);
    if (value.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<int>::max()));
    if (value.is_number_integer())
        return static_cast<int>(
            std::clamp<qint64>(value.get<qint64>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return fallback;
}

int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A list-valued rule key: absent (or null) and empty lists mean "no rule"; a value that is not a
// list is a rule none of whose entries can match.
bool hasRule(const OrderedJson &item, const char *key)
{
    const OrderedJson &value = jsonMember(item, key);
    if (value.is_null())
        return false;
    return !value.is_array() || !value.empty();
}

// The entries of a range list that are maps holding both bounds.
std::vector<const OrderedJson *> rangeEntries(const OrderedJson &item, const char *listKey, const char *startKey,
                                              const char *endKey)
{
    std::vector<const OrderedJson *> out;
    const OrderedJson &list = jsonMember(item, listKey);
    if (!list.is_array())
        return out;
    for (const OrderedJson &entry : list) {
        if (entry.is_object() && isPresent(entry, startKey) && (!endKey || isPresent(entry, endKey)))
            out.push_back(&entry);
    }
    return out;
}

bool hasTimeRanges(const OrderedJson &item)
{
    return hasRule(item, "timeRanges");
}

QString idText(const OrderedJson &item)
{
    const OrderedJson &id = jsonMember(item, "scheduleItemId");
    return id.is_null() ? QString() : textForm(id);
}

// Sunday 0 .. Saturday 6.
int weekdayOf(const QDateTime &t)
{
    return t.toLocalTime().date().dayOfWeek() % 7;
}

int secondsOfDay(const QDateTime &t)
{
    const QTime time = t.toLocalTime().time();
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

// The local date-time `seconds` after the start of date; values past a day carry into the next
// days, as a clock time of "24:00" names the following midnight.
QDateTime localAt(const QDate &date, qint64 seconds)
{
    qint64 days = seconds / kDaySeconds;
    qint64 rest = seconds % kDaySeconds;
    if (rest < 0) {
        rest += kDaySeconds;
        --days;
    }
    const QDate target = date.addDays(days);
    if (rest == 0)
        return target.startOfDay();
    return QDateTime(target, QTime(0, 0).addSecs(static_cast<int>(rest)));
}

// The clock fields of "H:M" or "H:M:S" (further fields ignored) as seconds.
std::optional<qint64> clockSeconds(const QString &text, QString *error)
{
    const QStringList fields = text.split(u':');
    if (fields.size() < 2) {
        if (error)
            *error = QStringLiteral("Invalid time format: ") + text;
        return std::nullopt;
    }
    qint64 total = 0;
    static constexpr qint64 kWeights[] = {3600, 60, 1};
    for (int i = 0; i < std::min<int>(3, static_cast<int>(fields.size())); ++i) {
        bool ok = false;
        const int value = fields.at(i).trimmed().toInt(&ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("Invalid time format: ") + text;
            return std::nullopt;
        }
        total += value * kWeights[i];
    }
    return total;
}

QString timeText(const QDateTime &t)
{
    return localIsoTimeText(t.toLocalTime());
}

} // namespace

ScheduleModel::ScheduleModel(OrderedJson schedule) : m_schedule(std::move(schedule)) {}

QString ScheduleModel::scheduleId() const
{
    const OrderedJson &id = jsonMember(m_schedule, "scheduleId");
    return id.is_null() ? QString() : textForm(id);
}

std::vector<OrderedJson> ScheduleModel::getScheduleItems() const
{
    std::vector<OrderedJson> items;
    const OrderedJson &list = jsonMember(m_schedule, "scheduleItems");
    if (list.is_null())
        return items;
    if (!list.is_array()) {
        safePrint(QStringLiteral("❌ Error parsing schedule items: scheduleItems is not a list but ") + textForm(list),
                  1);
        return items;
    }
    for (const OrderedJson &entry : list) {
        if (entry.is_object())
            items.push_back(entry);
        else
            safePrint(QStringLiteral("⚠️ Skipping a schedule item that is not a map: ") + textForm(entry), 2);
    }
    return items;
}

int ScheduleModel::activeScheduleType(const OrderedJson &item)
{
    const OrderedJson &type = jsonMember(item, "activeScheduleType");
    if (type.is_null())
        return 0;
    if (!type.is_number_integer())
        return -1;
    if (type.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(type.get<std::uint64_t>(), std::numeric_limits<int>::max()));
    return clampToInt(type.get<qint64>());
}

QString ScheduleModel::itemTitle(const OrderedJson &item)
{
    if (isPresent(item, "title"))
        return textForm(jsonMember(item, "title"));
    if (isPresent(item, "name"))
        return textForm(jsonMember(item, "name"));
    return QString();
}

// ---- the choice ---------------------------------------------------------------------------

ScheduleChoice ScheduleModel::choose(const QDateTime &now, const std::optional<OrderedJson> &current) const
{
    ScheduleChoice choice;
    safePrint(QStringLiteral("🔍 Checking schedule at: ") + timeText(now));
    const std::vector<OrderedJson> items = getScheduleItems();
    if (items.empty()) {
        choice.kind = ScheduleChoice::Kind::empty;
        return choice;
    }

    std::vector<const OrderedJson *> type0;
    std::vector<const OrderedJson *> type1;
    std::vector<const OrderedJson *> type2;
    for (const OrderedJson &item : items) {
        switch (activeScheduleType(item)) {
        case 0:
            type0.push_back(&item);
            break;
        case 1:
            type1.push_back(&item);
            break;
        case 2:
            type2.push_back(&item);
            break;
        default:
            break; // in no group: never shown
        }
    }
    safePrint("📊 Schedule Breakdown:");
    safePrint(QStringLiteral("   Type 0 (Playlist): ") + QString::number(type0.size()) + QStringLiteral(" items"));
    safePrint(QStringLiteral("   Type 1 (Weekly): ") + QString::number(type1.size()) + QStringLiteral(" items"));
    safePrint(QStringLiteral("   Type 2 (Date Range): ") + QString::number(type2.size()) + QStringLiteral(" items"));

    const OrderedJson *chosen = nullptr;
    for (const OrderedJson *item : type2) {
        if (isType2ItemActive(*item, now)) {
            safePrint(QStringLiteral("🎯✅ ACTIVE Type 2 item: ") + itemTitle(*item));
            chosen = item;
            break;
        }
        safePrint(QStringLiteral("🎯❌ NOT Active Type 2 item: ") + itemTitle(*item));
    }
    if (!chosen) {
        for (const OrderedJson *item : type1) {
            if (isType1ItemActive(*item, now)) {
                safePrint(QStringLiteral("🎯✅ ACTIVE Type 1 item: ") + itemTitle(*item));
                chosen = item;
                break;
            }
            safePrint(QStringLiteral("🎯❌ NOT Active Type 1 item: ") + itemTitle(*item));
        }
    }

    choice.nextItem = findNextScheduleItem(items, now, current);
    if (chosen) {
        choice.kind = ScheduleChoice::Kind::item;
        choice.item = *chosen;
    } else if (!type0.empty()) {
        choice.kind = ScheduleChoice::Kind::rotation;
        for (const OrderedJson *item : type0)
            choice.type0Items.push_back(*item);
    } else {
        choice.kind = ScheduleChoice::Kind::nothing;
    }
    return choice;
}

std::optional<OrderedJson> ScheduleModel::findNextScheduleItem(const std::vector<OrderedJson> &items,
                                                               const QDateTime &now,
                                                               const std::optional<OrderedJson> &current)
{
    QDateTime from = now;
    if (current) {
        const std::optional<QDateTime> end = getCurrentItemEndTime(*current, now);
        if (end && *end > now) {
            safePrint(QStringLiteral("🔍 Current item ends at: ") + timeText(*end) +
                      QStringLiteral(", searching from that time"));
            from = *end;
        }
    }
    const OrderedJson currentId = current ? jsonMember(*current, "scheduleItemId") : OrderedJson();

    const OrderedJson *best = nullptr;
    qint64 bestLead = 0;
    QDateTime bestAt;
    for (const OrderedJson &item : items) {
        if (current && jsonMember(item, "scheduleItemId") == currentId)
            continue;
        if (activeScheduleType(item) == 0)
            continue;
        const std::optional<QDateTime> activation = findNextActivationFromTime(item, from);
        if (!activation)
            continue;
        const qint64 lead = now.msecsTo(*activation);
        if (lead < 1000)
            continue;
        if (!best || lead < bestLead) {
            best = &item;
            bestLead = lead;
            bestAt = *activation;
        }
    }
    if (!best) {
        safePrint("📅 No next item found");
        return std::nullopt;
    }
    safePrint(QStringLiteral("📅 Next item: '") + itemTitle(*best) + QStringLiteral("' in ") +
              QString::number(bestLead / 60000) + QStringLiteral(" minutes (starts at ") + timeText(bestAt) + u')');
    return *best;
}

qint64 ScheduleModel::calculateTimeUntilNext(const OrderedJson &next, const QDateTime &now,
                                             const std::optional<OrderedJson> &current)
{
    if (current) {
        const std::optional<QDateTime> end = getCurrentItemEndTime(*current, now);
        if (end && *end > now) {
            if (const std::optional<QDateTime> activation = getNextActivationTime(next, *end))
                return now.msecsTo(*activation);
        }
    }
    if (const std::optional<QDateTime> activation = getNextActivationTime(next, now))
        return now.msecsTo(*activation);
    return kNoNextItemMs;
}

// ---- the rotation -------------------------------------------------------------------------

OrderedJson ScheduleModel::type0SyntheticPlaylist() const
{
    OrderedJson playlist = OrderedJson::object();
    if (m_schedule.is_object() && m_schedule.contains("name"))
        playlist["name"] = m_schedule["name"];
    playlist["transitionMethod"] = "fade";
    playlist["transitionDuration"] = 0.5;
    return playlist;
}

OrderedJson ScheduleModel::type0ItemsToPlaylistItems(const std::vector<OrderedJson> &type0Items)
{
    OrderedJson entries = OrderedJson::array();
    int order = 0;
    for (const OrderedJson &item : type0Items) {
        OrderedJson entry = OrderedJson::object();
        entry["playlistItemId"] = toJson(idText(item));
        entry["order"] = order++;
        entry["durationSeconds"] = pdfDurationSecondsFor(item);
        if (item.contains("objectType"))
            entry["objectType"] = item["objectType"];
        if (item.contains("assignedObject"))
            entry["assignedObject"] = item["assignedObject"];
        entries.push_back(std::move(entry));
    }
    return entries;
}

int ScheduleModel::pdfDurationSecondsFor(const OrderedJson &item)
{
    const OrderedJson &object = jsonMember(item, "assignedObject");
    const bool document = readString(item, "objectType") == QLatin1String("media") &&
                          readString(object, "contentType").toLower().contains(QLatin1String("application"));
    if (!document)
        return intOr(item, "durationInSeconds", kDefaultItemSeconds);
    const OrderedJson &pages = jsonMember(object, "pdfPageImagePaths");
    const qint64 pageCount = (pages.is_array() && !pages.empty()) ? static_cast<qint64>(pages.size()) : 1;
    const DocumentConfig config = DocumentConfig::from(jsonMember(object, "config"));
    return clampToInt(pageCount * config.durationPerPage);
}

// ---- rules --------------------------------------------------------------------------------

bool ScheduleModel::isType2ItemActive(const OrderedJson &item, const QDateTime &now)
{
    if (!hasRule(item, "dateRanges")) {
        safePrint("❌ Type 2 must have date ranges", 2);
        return false;
    }
    for (const OrderedJson *range : rangeEntries(item, "dateRanges", "startDate", "endDate")) {
        QString error;
        const std::optional<QDateTime> start = parseServerDateTime(readString(*range, "startDate"), &error);
        const std::optional<QDateTime> end =
            start ? parseServerDateTime(readString(*range, "endDate"), &error) : std::nullopt;
        if (!start || !end) {
            safePrint(QStringLiteral("❌ Error parsing Type 2 date range: ") + error, 2);
            continue;
        }
        if (*start < now && now < *end)
            return hasTimeRanges(item) ? isInTimeRange(item, now) : true;
    }
    safePrint("❌ Not in any date range", 2);
    return false;
}

bool ScheduleModel::isType1ItemActive(const OrderedJson &item, const QDateTime &now)
{
    if (!isActiveDay(item, now))
        return false;
    if (hasTimeRanges(item))
        return isInTimeRange(item, now);
    safePrint("⏰ No time ranges - active all day");
    return true;
}

bool ScheduleModel::isActiveDay(const OrderedJson &item, const QDateTime &day)
{
    if (activeScheduleType(item) == 0 || !hasRule(item, "activeDays"))
        return true;
    const int weekday = weekdayOf(day);
    const OrderedJson &days = jsonMember(item, "activeDays");
    if (days.is_array()) {
        for (const OrderedJson &entry : days) {
            const OrderedJson &value = entry.is_object() ? jsonMember(entry, "dayOfWeek") : entry;
            if (value.is_number_integer() && value == weekday)
                return true;
        }
    }
    safePrint("   ❌ No day match found", 2);
    return false;
}

bool ScheduleModel::isInTimeRange(const OrderedJson &item, const QDateTime &now)
{
    if (!hasTimeRanges(item))
        return true;
    for (const OrderedJson *range : rangeEntries(item, "timeRanges", "startTime", "endTime")) {
        const QString start = readString(*range, "startTime");
        const QString end = readString(*range, "endTime");
        QString error;
        const bool inside = isWithinTimeRange(now, start, end, &error);
        if (!error.isEmpty()) {
            safePrint(QStringLiteral("❌ Error parsing time range: ") + error, 2);
            continue;
        }
        safePrint(QStringLiteral("   ⏰ Time range ") + start + QStringLiteral(" - ") + end + QStringLiteral(": ") +
                  (inside ? QStringLiteral("inside") : QStringLiteral("outside")));
        if (inside)
            return true;
    }
    return false;
}

bool ScheduleModel::isWithinTimeRange(const QDateTime &t, const QString &start, const QString &end, QString *error)
{
    const std::optional<int> s = parseTimeOfDaySeconds(start, error);
    const std::optional<int> e = s ? parseTimeOfDaySeconds(end, error) : std::nullopt;
    if (!s || !e)
        return false;
    const int x = secondsOfDay(t);
    if (*s < *e)
        return *s <= x && x < *e;
    if (*s > *e)
        return x >= *s || x < *e;
    return false;
}

std::optional<int> ScheduleModel::parseTimeOfDaySeconds(const QString &text, QString *error)
{
    const std::optional<qint64> seconds = clockSeconds(text, error);
    if (!seconds)
        return std::nullopt;
    return clampToInt(*seconds);
}

std::optional<QDateTime> ScheduleModel::parseServerDateTime(const QString &text, QString *error)
{
    // Qt reads a date alone as local midnight and takes a blank in place of the "T".
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        if (error)
            *error = QStringLiteral("Invalid date format: ") + text;
        return std::nullopt;
    }
    return parsed.toLocalTime();
}

std::optional<QDateTime> ScheduleModel::parseUtcTimeString(const QString &text, const QDateTime &day, QString *error)
{
    const std::optional<qint64> seconds = clockSeconds(text, error);
    if (!seconds)
        return std::nullopt;
    return localAt(day.toLocalTime().date(), *seconds);
}

// ---- durations and windows ----------------------------------------------------------------

int ScheduleModel::getItemDuration(const OrderedJson &item)
{
    const QString objectType = readString(item, "objectType");
    safePrint(QStringLiteral("🕒 Getting duration for: ") + itemTitle(item) + QStringLiteral(" (") + objectType + u')');
    const OrderedJson &object = jsonMember(item, "assignedObject");
    if (objectType == QLatin1String("playlist")) {
        const OrderedJson &entries = jsonMember(object, "playlistItems");
        if (!entries.is_array() || entries.empty()) {
            safePrint("🎵 Empty playlist - using 10 seconds default");
            return kDefaultItemSeconds;
        }
        qint64 total = 0;
        int position = 0;
        for (const OrderedJson &entry : entries) {
            const int seconds = intOr(entry, "durationSeconds", kDefaultItemSeconds);
            total += seconds;
            safePrint(QStringLiteral("🎵   + Item ") + QString::number(++position) + QStringLiteral(": ") +
                      QString::number(seconds) + QStringLiteral(" seconds"));
        }
        safePrint(QStringLiteral("🎵 Playlist TOTAL duration: ") + QString::number(total) +
                  QStringLiteral(" seconds (") + QString::number(entries.size()) + QStringLiteral(" items)"));
        return clampToInt(total);
    }
    if (objectType == QLatin1String("media")) {
        if (readString(object, "contentType").contains(QLatin1String("video"))) {
            const int seconds = intOr(object, "durationInSeconds", kDefaultItemSeconds);
            safePrint(QStringLiteral("🎬 Video duration: ") + QString::number(seconds) + QStringLiteral(" seconds"));
            return seconds;
        }
        const int seconds = intOr(item, "durationInSeconds", kDefaultItemSeconds);
        safePrint(QStringLiteral("🖼️ Image duration: ") + QString::number(seconds) + QStringLiteral(" seconds"));
        return seconds;
    }
    const int seconds = intOr(item, "durationInSeconds", kDefaultItemSeconds);
    safePrint(QStringLiteral("⏱️ Default duration: ") + QString::number(seconds) + QStringLiteral(" seconds"));
    return seconds;
}

std::optional<QDateTime> ScheduleModel::getCurrentItemEndTime(const OrderedJson &item, const QDateTime &t)
{
    if (hasTimeRanges(item))
        return getCurrentTimeRangeEnd(item, t);
    return t.toLocalTime().date().addDays(1).startOfDay();
}

std::optional<QDateTime> ScheduleModel::getCurrentTimeRangeEnd(const OrderedJson &item, const QDateTime &t)
{
    for (const OrderedJson *range : rangeEntries(item, "timeRanges", "startTime", "endTime")) {
        const QString end = readString(*range, "endTime");
        QString error;
        const bool inside = isWithinTimeRange(t, readString(*range, "startTime"), end, &error);
        std::optional<QDateTime> at;
        if (error.isEmpty() && inside)
            at = parseUtcTimeString(end, t, &error);
        if (!error.isEmpty()) {
            safePrint(QStringLiteral("❌ Error parsing end time: ") + error, 2);
            continue;
        }
        if (at)
            return at;
    }
    return std::nullopt;
}

std::optional<QDateTime> ScheduleModel::findNextActivationFromTime(const OrderedJson &item, const QDateTime &from)
{
    const QDateTime start = from.toLocalTime();
    // A dated item is looked for only on days that touch one of its date ranges.
    const bool datesFilter = activeScheduleType(item) == 2 && hasRule(item, "dateRanges");
    std::vector<std::pair<QDateTime, QDateTime>> dates;
    if (datesFilter) {
        for (const OrderedJson *range : rangeEntries(item, "dateRanges", "startDate", "endDate")) {
            QString error;
            const std::optional<QDateTime> first = parseServerDateTime(readString(*range, "startDate"), &error);
            const std::optional<QDateTime> last =
                first ? parseServerDateTime(readString(*range, "endDate"), &error) : std::nullopt;
            if (!first || !last) {
                safePrint(QStringLiteral("❌ Error parsing date range: ") + error, 2);
                continue;
            }
            dates.emplace_back(first->addSecs(-kDaySeconds), last->addSecs(kDaySeconds));
        }
    }
    const bool timed = hasTimeRanges(item);
    const std::vector<const OrderedJson *> starts = rangeEntries(item, "timeRanges", "startTime", nullptr);

    std::optional<QDateTime> best;
    for (int d = 0; d < kActivationSearchDays; ++d) {
        const QDateTime day = start.addSecs(d * kDaySeconds);
        if (!isActiveDay(item, day))
            continue;
        if (datesFilter && std::none_of(dates.begin(), dates.end(),
                                        [&](const auto &range) { return range.first < day && day < range.second; }))
            continue;
        if (!timed) {
            const QDateTime midnight = day.date().startOfDay();
            return midnight > start ? midnight : start;
        }
        for (const OrderedJson *range : starts) {
            QString error;
            const std::optional<QDateTime> candidate = parseUtcTimeString(readString(*range, "startTime"), day, &error);
            if (!candidate) {
                safePrint(QStringLiteral("❌ Error parsing activation time: ") + error, 2);
                continue;
            }
            if (*candidate > start && (!best || *candidate < *best))
                best = candidate;
        }
    }
    return best;
}

std::optional<QDateTime> ScheduleModel::getNextActivationTime(const OrderedJson &item, const QDateTime &from)
{
    if (activeScheduleType(item) == 0)
        return std::nullopt;
    return findNextActivationFromTime(item, from);
}
