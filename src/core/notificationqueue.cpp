/*
 * Keeps undelivered device events in one preference value until they are delivered or pushed out
 * by newer ones. Every operation decodes the whole stored list through read(), and those that
 * change it put the whole list back through write(). Nothing is cached between calls, so two
 * queues on the same store see each other's changes. Entries travel as their stored text beside
 * the decoded event: the event serves for comparing, the text is what gets written again.
 */
#include "core/notificationqueue.h"

#include "base/appfunctions.h"
#include "base/jsontext.h"

namespace {

// Ids decide whenever either side has one: an entry stored without an id never matches an event
// that carries one, even at the same time.
bool sameEntry(const DeviceNotification &stored, const DeviceNotification &target)
{
    if (stored.id != target.id)
        return false;
    // Entries written without an id can only be told apart by their time text.
    return !stored.id.isEmpty() || stored.timeText() == target.timeText();
}

QString shortened(const QString &text)
{
    constexpr int kMax = 200;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("…");
}

} // namespace

// A limit of zero or less falls back to kMaxEntries, so the cap is at least 1 and enqueue never
// drops the event it has just added.
NotificationQueue::NotificationQueue(PreferenceStore *store, int maxEntries)
    : m_useGlobalStore(store == nullptr), m_store(store), m_maxEntries(maxEntries > 0 ? maxEntries : kMaxEntries)
{
}

// A store that was passed in and later destroyed gives null here, not the global store.
// m_useGlobalStore tells the two cases apart, since m_store is null in both.
PreferenceStore *NotificationQueue::store() const
{
    return m_useGlobalStore ? PreferenceStore::instance() : m_store.data();
}

NotificationQueue::Entries NotificationQueue::read(bool logSkipped) const
{
    Entries entries;
    const PreferenceStore *s = store();
    if (!s)
        return entries;
    const auto raw = s->getRaw(QString::fromLatin1(kPreferenceKey));
    if (!raw)
        return entries;
    if (!raw->is_array()) {
        if (logSkipped)
            safePrint(QStringLiteral("NOTIFICATION_QUEUE => Stored queue is not a list, ignoring it"), 1);
        // Counting the foreign value as one unreadable entry makes the next dequeue replace it
        // with a proper list even when no event matched.
        entries.unreadable = 1;
        return entries;
    }
    for (const auto &item : *raw) {
        QString error;
        std::optional<DeviceNotification> event;
        QString text;
        if (!item.is_string()) {
            error = QStringLiteral("not a text");
            text = jsonToQString(item);
        } else {
            text = QString::fromStdString(item.get<std::string>());
            if (const auto json = parseJson(text.toUtf8(), &error))
                event = DeviceNotification::fromJson(*json, &error);
        }
        if (!event) {
            ++entries.unreadable;
            if (logSkipped)
                safePrint(QStringLiteral("NOTIFICATION_QUEUE => Skipping unreadable entry (") + error +
                              QStringLiteral("): ") + shortened(text),
                          1);
            continue;
        }
        // Both lists grow together, and only for readable entries, so index i means the same entry
        // in each; dequeue relies on that.
        entries.texts << text;
        entries.events << *event;
    }
    return entries;
}

void NotificationQueue::write(const QStringList &texts, int unreadableDropped)
{
    PreferenceStore *s = store();
    if (!s) {
        safePrint(QStringLiteral("NOTIFICATION_QUEUE => No preference store, queue not saved"), 1);
        return;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    if (!s->setRaw(QString::fromLatin1(kPreferenceKey), list))
        safePrint(QStringLiteral("NOTIFICATION_QUEUE => Could not save the queue: ") + s->lastError(), 1);
    if (unreadableDropped > 0)
        safePrint(QStringLiteral("NOTIFICATION_QUEUE => Dropped %1 unreadable entr%2")
                      .arg(unreadableDropped)
                      .arg(unreadableDropped == 1 ? QStringLiteral("y") : QStringLiteral("ies")),
                  1);
}

void NotificationQueue::enqueue(const DeviceNotification &notification)
{
    // The write below says how many unreadable entries it dropped.
    Entries entries = read(false);
    entries.texts << jsonToQString(notification.toJson());
    entries.events << notification;
    // With a limit of 500 and 500 readable entries stored, the new one makes 501 and excess is 1,
    // so index 0, the oldest, goes. Unreadable entries do not count, as read() has already left
    // them out.
    const qsizetype excess = entries.texts.size() - m_maxEntries;
    if (excess > 0) {
        QStringList dropped;
        for (qsizetype i = 0; i < excess; ++i) {
            const DeviceNotification &old = entries.events.at(i);
            dropped << deviceNotificationCodeName(old.code) + QLatin1Char('@') + old.timeText();
        }
        entries.texts.remove(0, excess);
        safePrint(QStringLiteral("NOTIFICATION_QUEUE => Queue full (%1), dropped %2 oldest notification(s): ")
                          .arg(m_maxEntries)
                          .arg(excess) +
                      dropped.join(QStringLiteral(", ")),
                  1);
    }
    write(entries.texts, entries.unreadable);
}

void NotificationQueue::dequeue(const DeviceNotification &notification)
{
    Entries entries = read(false);
    QStringList kept;
    bool removed = false;
    // The loop does not stop at the first match, so duplicates of the event go too.
    for (qsizetype i = 0; i < entries.events.size(); ++i) {
        if (sameEntry(entries.events.at(i), notification)) {
            removed = true;
            continue;
        }
        kept << entries.texts.at(i);
    }
    // Removing an event that is no longer queued changes nothing.
    if (removed || entries.unreadable > 0)
        write(kept, entries.unreadable);
}

QList<DeviceNotification> NotificationQueue::loadAll() const
{
    return read().events;
}

bool NotificationQueue::contains(const DeviceNotification &notification) const
{
    const Entries entries = read(false);
    for (const DeviceNotification &event : entries.events) {
        if (sameEntry(event, notification))
            return true;
    }
    return false;
}
