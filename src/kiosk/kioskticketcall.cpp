/*
 * Turns a queue event into a ticket call, then decides whether and in which languages that call is
 * spoken. fromEvent copies the event's fields into a KioskTicketCall; announcementFor looks up the
 * voice settings by the call's queueBranchServiceId and yields either nothing or the languages,
 * method and log line. Neither keeps state, so languages remembered for tickets have to be passed
 * in.
 */
#include "kiosk/kioskticketcall.h"

#include "kiosk/kioskanswers.h"
#include "kiosk/kioskjson.h"
#include "kiosk/kioskservices.h"

namespace kiosk {

KioskTicketCall KioskTicketCall::fromEvent(const Json &event, QString language, QDateTime receivedAt)
{
    KioskTicketCall call;
    const Json &data = at(event, "data");
    call.eventId = strOf(at(event, "eventId"));
    const Json &occurred = at(event, "occurredAtUtc");
    // A time that is no string or does not parse leaves occurredAtUtc unset; the call is still
    // built.
    if (occurred.is_string()) {
        if (const auto when = parseAnswerDate(QString::fromStdString(occurred.get<std::string>())))
            call.occurredAtUtc = when->toLocalTime();
    }
    call.language = std::move(language);
    call.receivedAt = std::move(receivedAt);
    call.ticketId = strOf(at(data, "ticketId"));
    call.ticketPrefix = strOf(at(data, "ticketPrefix"));
    call.ticketNumber = strOf(at(data, "ticketNumber"));
    call.ticketReference = strOf(at(data, "ticketReference"));
    call.servicePointNumber = strOf(at(data, "servicePointNumber"));
    call.servicePointName = strOf(at(data, "servicePointName"));
    call.servicePointLocation = strOf(at(data, "servicePointLocation"));
    call.queueBranchServiceId = strOf(at(data, "queueBranchServiceId"));
    return call;
}

} // namespace kiosk

namespace kiosk {

std::optional<KioskAnnouncement> announcementFor(const KioskTicketCall &call, const KioskServicesData &data,
                                                 const QString &defaultLanguage,
                                                 const std::optional<QStringList> &configuredLanguages,
                                                 const QHash<QString, QString> &ticketLanguages)
{
    const KioskVoiceSettings settings = data.voiceFor(call.queueBranchServiceId);
    if (settings.enableVoiceAnnouncement != true)
        return std::nullopt;
    KioskAnnouncement a;
    if (settings.voiceType == QStringLiteral("AllSystemLanguages")) {
        // A missing list and an empty one both fall back to the default, so an announcement has at
        // least one language.
        a.languages = configuredLanguages && !configuredLanguages->isEmpty() ? *configuredLanguages
                                                                             : QStringList{defaultLanguage};
    } else if (!call.language.isEmpty()) {
        // The event's own language wins over a remembered one, and the ticket id is tried before
        // the reference. With no language in the event and "A12" remembered as "ar", a call with
        // reference "A12" is spoken in "ar".
        a.languages = {call.language};
    } else if (ticketLanguages.contains(call.ticketId)) {
        a.languages = {ticketLanguages.value(call.ticketId)};
    } else if (ticketLanguages.contains(call.ticketReference)) {
        a.languages = {ticketLanguages.value(call.ticketReference)};
    } else {
        a.languages = {defaultLanguage};
    }
    a.voiceMethod = settings.voiceMethod.value_or(QStringLiteral("TicketAndCounterNumbers"));
    // Logs the event's language as it arrived, so an empty one stays visible beside the languages
    // chosen.
    a.logLine = QStringLiteral("🔊 QMS call ") + call.ticketReference + QStringLiteral(": language \"") + call.language +
                QStringLiteral("\" → ") + a.languages.join(QLatin1Char(',')) + QStringLiteral(" (") +
                settings.voiceType.value_or(QStringLiteral("TicketLanguage")) + QLatin1Char(')');
    return a;
}

} // namespace kiosk
