// What the kiosk server sends for the services list: the reply's envelope and the payload read
// into services, with every lookup the kiosk makes on it.

#include "base/jsontext.h"
#include "fuzzinput.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskservices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text = fuzzinput::bytes(data, size);
    const auto value = parseJson(text);
    if (!value)
        return 0;
    const nlohmann::ordered_json &body = value->is_object() && value->contains("body") ? (*value)["body"] : *value;
    const kiosk::KioskServicesData services = kiosk::KioskServicesData::fromJson(body);
    (void)services.priorityChoices();
    (void)services.shownServices();
    (void)services.anyBookableOnline();
    (void)kiosk::localized(services.branchName, QStringLiteral("ar"), QStringLiteral("en"));
    for (const kiosk::KioskService &service : services.services) {
        (void)service.name(QStringLiteral("en"), QStringLiteral("ar"));
        (void)services.voiceFor(service.queueBranchServiceId);
        (void)services.findService(service.queueBranchServiceId);
        for (const kiosk::KioskRequiredField &field : service.fields) {
            (void)kiosk::localized(field.fieldName, QStringLiteral("en"), QStringLiteral("ar"));
            (void)kiosk::localized(field.formatMessage, QStringLiteral("ar"), QStringLiteral("en"));
        }
    }
    // The same bytes as a ticket reply.
    const kiosk::KioskIssuedTicket ticket = kiosk::KioskIssuedTicket::fromJson(body);
    (void)ticket.displayNumber();
    (void)ticket.receiptConfiguration();
    return 0;
}
