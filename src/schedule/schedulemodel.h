#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "base/jsontext.h"

// What one schedule check decided.
struct ScheduleChoice {
    enum class Kind {
        empty,    // the schedule has no items at all
        nothing,  // items exist, but none is active and there is no rotation
        item,     // one dated (Type 2) or weekly (Type 1) item
        rotation, // nothing dated or weekly is active: every Type 0 item, one after another
    };
    Kind kind = Kind::empty;
    std::optional<OrderedJson> item;     // kind item
    std::vector<OrderedJson> type0Items; // kind rotation, in schedule order
    // The other item that starts next (status log and the time until next); searched only when
    // the schedule has items.
    std::optional<OrderedJson> nextItem;
};

// The assigned schedule and every decision taken on it. Nothing here changes state or starts
// work: the player asks, applies the answer and arms its own timers.
//
// Rules are evaluated in the screen's local time: times of day, weekdays and midnights are
// local; date bounds with a zone designator are absolute instants, those without one are local.
// Weekdays run from 0 (Sunday) to 6.
//
// Values of the wrong kind never throw. An item that is not a map is dropped; an
// `activeScheduleType` that is not an integer puts the item in no group; `timeRanges`,
// `dateRanges` or `activeDays` that are not lists count as lists of unusable entries (nothing
// matches); entries of the range lists that are not maps are skipped like entries missing a
// bound; a `durationInSeconds` or `durationSeconds` that is no integer gives the default.
class ScheduleModel {
public:
    static constexpr int kDefaultItemSeconds = 10;
    static constexpr qint64 kNoNextItemMs = 300000;
    static constexpr int kActivationSearchDays = 8;

    explicit ScheduleModel(OrderedJson schedule = OrderedJson::object());

    const OrderedJson &schedule() const { return m_schedule; }
    // A changed map under the same player: read at the next check.
    void setSchedule(OrderedJson schedule) { m_schedule = std::move(schedule); }

    // The text form of `scheduleId` ("" when absent): the schedule's content id.
    QString scheduleId() const;
    // The items in schedule (priority) order; empty when absent or not a list.
    std::vector<OrderedJson> getScheduleItems() const;

    // One check at now. `current` is the item shown before this check.
    ScheduleChoice choose(const QDateTime &now, const std::optional<OrderedJson> &current) const;

    // The other non-rotation item with the nearest future activation, or none.
    static std::optional<OrderedJson> findNextScheduleItem(const std::vector<OrderedJson> &items, const QDateTime &now,
                                                           const std::optional<OrderedJson> &current);
    // Milliseconds until next starts (kNoNextItemMs when it never does); `current` is the item
    // in place after this check.
    static qint64 calculateTimeUntilNext(const OrderedJson &next, const QDateTime &now,
                                         const std::optional<OrderedJson> &current);

    // The rotation as the playlist player reads it: the playlist map (name, fade of 0.5 s)...
    OrderedJson type0SyntheticPlaylist() const;
    // ... and one playlist entry per Type 0 item, in schedule order.
    static OrderedJson type0ItemsToPlaylistItems(const std::vector<OrderedJson> &type0Items);
    // Display seconds of a rotation entry: a document's pages times its page time, else the
    // item's `durationInSeconds`.
    static int pdfDurationSecondsFor(const OrderedJson &item);

    // ---- rules on one item ---------------------------------------------------------------
    // The item's group: 0, 1 or 2 (any other integer: no group); absent counts as 0, a value
    // that is not an integer as -1.
    static int activeScheduleType(const OrderedJson &item);
    // `title`, else `name`, else "".
    static QString itemTitle(const OrderedJson &item);

    static bool isType2ItemActive(const OrderedJson &item, const QDateTime &now);
    static bool isType1ItemActive(const OrderedJson &item, const QDateTime &now);
    static bool isActiveDay(const OrderedJson &item, const QDateTime &day);
    static bool isInTimeRange(const OrderedJson &item, const QDateTime &now);
    // Whether t's time of day lies in [start, end), across midnight when start > end. A bound
    // that does not parse gives false and the reason in *error.
    static bool isWithinTimeRange(const QDateTime &t, const QString &start, const QString &end,
                                  QString *error = nullptr);

    // "H:M" or "H:M:S" (further fields ignored) as seconds since midnight.
    static std::optional<int> parseTimeOfDaySeconds(const QString &text, QString *error = nullptr);
    // An ISO-8601 date or date and time, as local time of the same instant.
    static std::optional<QDateTime> parseServerDateTime(const QString &text, QString *error = nullptr);
    // That clock time on day's local date (a time past 24:00 runs into the following days).
    static std::optional<QDateTime> parseUtcTimeString(const QString &text, const QDateTime &day,
                                                       QString *error = nullptr);

    // Seconds of one pass of the item.
    static int getItemDuration(const OrderedJson &item);
    // End of the item's current window: its time range's end on t's date, else the next local
    // midnight. A range across midnight seen before midnight ends earlier than t.
    static std::optional<QDateTime> getCurrentItemEndTime(const OrderedJson &item, const QDateTime &t);
    static std::optional<QDateTime> getCurrentTimeRangeEnd(const OrderedJson &item, const QDateTime &t);
    // The item's next start after from within eight days (from itself when an all-day item's
    // day has already begun), or none.
    static std::optional<QDateTime> findNextActivationFromTime(const OrderedJson &item, const QDateTime &from);
    // As above; none for a Type 0 item.
    static std::optional<QDateTime> getNextActivationTime(const OrderedJson &item, const QDateTime &from);

private:
    OrderedJson m_schedule;
};
