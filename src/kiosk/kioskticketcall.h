#pragma once

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace kiosk {

// One ticket call from the queue hub, to be announced. Every text is the event's value as text,
// empty when missing.
struct KioskTicketCall {
    QString eventId;
    std::optional<QDateTime> occurredAtUtc; // local time; none when missing or unreadable
    QString language;
    QDateTime receivedAt;
    QString ticketId;
    QString ticketPrefix;
    QString ticketNumber;
    QString ticketReference;
    QString servicePointNumber;
    QString servicePointName;
    QString servicePointLocation;
    QString queueBranchServiceId;

    // From a "qmsEvent" and the event's `data`.
    static KioskTicketCall fromEvent(const nlohmann::ordered_json &event, QString language, QDateTime receivedAt);
    // The number as it is spoken: "A 12", "12", or the reference when there is no number.
    QString spokenTicket() const;
};

} // namespace kiosk

namespace kiosk {

struct KioskServicesData;

// How one call is announced: in which languages, by which method.
struct KioskAnnouncement {
    QStringList languages;
    QString voiceMethod;
    // "🔊 QMS call <reference>: language "<call's>" → <languages> (<voice type>)"
    QString logLine;
};

// The announcement of a call under the voice settings of its service; none when the service
// (or the kiosk) does not announce calls. `configuredLanguages` none: the configuration has no list.
std::optional<KioskAnnouncement> announcementFor(const KioskTicketCall &call, const KioskServicesData &data,
                                                 const QString &defaultLanguage,
                                                 const std::optional<QStringList> &configuredLanguages,
                                                 const QHash<QString, QString> &ticketLanguages);

} // namespace kiosk
