#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/notificationservice.h"
#include "storage/preferencestore.h"

// The persistent queue of device events: the preference "pending_notifications", a list of
// texts, each the JSON text of one event's stored form, oldest first. Each operation reads the
// list, changes it and writes it back without a pause, so no two operations interleave.
//
// An entry that cannot be decoded is skipped (and logged) when reading and dropped on the next
// write, so one bad entry never blocks the rest. The queue keeps at most maxEntries events: the
// oldest beyond that are dropped and logged.
class NotificationQueue {
public:
    static constexpr const char *kPreferenceKey = "pending_notifications";
    static constexpr int kMaxEntries = 500;

    // nullptr: PreferenceStore::instance() at each call.
    explicit NotificationQueue(PreferenceStore *store = nullptr, int maxEntries = kMaxEntries);

    void enqueue(const DeviceNotification &notification);
    // Removes the entry of this event: by its id, or, for entries stored without one, by its time text.
    void dequeue(const DeviceNotification &notification);
    QList<DeviceNotification> loadAll() const;
    bool contains(const DeviceNotification &notification) const;

    int maxEntries() const { return m_maxEntries; }

private:
    struct Entries {
        QStringList texts; // the readable entries as stored
        QList<DeviceNotification> events;
        int unreadable = 0;
    };

    PreferenceStore *store() const;
    Entries read(bool logSkipped = true) const;
    void write(const QStringList &texts, int unreadableDropped);

    bool m_useGlobalStore;
    QPointer<PreferenceStore> m_store;
    int m_maxEntries;
};
