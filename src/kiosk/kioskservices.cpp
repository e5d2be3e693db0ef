/*
 * Turns the services payload into plain structs and answers questions about them: what to show,
 * what can be booked online, which voice settings apply. KioskServicesData::fromJson starts the
 * reading, and KioskService::fromJson calls itself for sub-services, sorting each level as it is
 * built. The lookups walk that tree and return pointers into its vectors, so a result holds only
 * while the data object lives and its lists are not changed.
 */
#include "kiosk/kioskservices.h"

#include <algorithm>

#include "base/jsontext.h"
#include "kiosk/kioskjson.h"

namespace kiosk {

namespace {

// Blank text counts as absent, which lets a voice setting of only spaces give way to the kiosk's
// own in over.
std::optional<QString> trimmedOrNone(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = strOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Items that are maps are parsed, other items as an empty map; a value that is no list gives none.
template <typename Reader> auto mapList(const Json &value, Reader read)
{
    // The element type is whatever the reader returns. The result is as long as the array: a map
    // followed by a number gives two entries, the second built from defaults.
    std::vector<decltype(read(Json()))> out;
    if (!value.is_array())
        return out;
    out.reserve(value.size());
    for (const Json &item : value)
        out.push_back(read(mapOrEmpty(item)));
    return out;
}

const Json &firstPresent(const Json &map, std::initializer_list<const char *> keys)
{
    // Static, so that the returned reference stays valid when no key holds a value. Present means
    // not null; an empty string already ends the search.
    static const Json kNull;
    for (const char *key : keys) {
        const Json &value = at(map, key);
        if (!value.is_null())
            return value;
    }
    return kNull;
}

// Looks at one level only. The pointers refer to the elements of the list passed in, which
// therefore must not be a temporary.
void collectShown(const std::vector<KioskService> &list, std::vector<const KioskService *> &out)
{
    for (const KioskService &service : list) {
        if (service.isActive && service.isVisible)
            out.push_back(&service);
    }
}

// Active and visible flags play no part, so hidden services are found too. With duplicate ids the
// first one met wins, even if it is a sub-service of an earlier entry.
KioskService *findIn(std::vector<KioskService> &list, const QString &id)
{
    for (KioskService &service : list) {
        if (service.queueBranchServiceId == id)
            return &service;
        if (KioskService *found = findIn(service.subServices, id))
            return found;
    }
    return nullptr;
}

} // namespace

KioskVoiceSettings KioskVoiceSettings::fromJson(const Json &map)
{
    KioskVoiceSettings s;
    const Json &enable = at(map, "enableVoiceAnnouncement");
    // Only a real JSON boolean sets the value; the text "true" leaves it unset, so the base's
    // value applies in over.
    if (enable.is_boolean())
        s.enableVoiceAnnouncement = enable.get<bool>();
    s.voiceMethod = trimmedOrNone(at(map, "voiceMethod"));
    s.voiceType = trimmedOrNone(at(map, "voiceType"));
    return s;
}

KioskVoiceSettings KioskVoiceSettings::over(const KioskVoiceSettings &base) const
{
    KioskVoiceSettings s;
    // Tests whether a value is there, not whether it is true: a service's explicit false wins over
    // the kiosk's true.
    s.enableVoiceAnnouncement = enableVoiceAnnouncement ? enableVoiceAnnouncement : base.enableVoiceAnnouncement;
    s.voiceMethod = voiceMethod ? voiceMethod : base.voiceMethod;
    s.voiceType = voiceType ? voiceType : base.voiceType;
    return s;
}

KioskValidationRule validationRuleFromJson(const Json &map)
{
    KioskValidationRule r;
    r.ruleCode = strOf(at(map, "ruleCode")).toUpper();
    r.ruleValue = at(map, "ruleValue");
    r.validationMessage = at(map, "validationMessage");
    return r;
}

KioskFieldOption fieldOptionFromJson(const Json &item)
{
    KioskFieldOption o;
    // A bare item serves as both value and label.
    if (!item.is_object()) {
        o.value = strOf(item);
        o.label = o.value.toStdString();
        return o;
    }
    // The two key lists differ, so each side can stand in for the other: {"id": "a", "name":
    // "First"} gives value a and label First, {"text": "Yes"} gives Yes for both, and an item with
    // only "value" is labelled by it.
    const Json &value = firstPresent(item, {"value", "id", "code", "key"});
    const Json &label = firstPresent(item, {"label", "text", "name", "value"});
    o.value = strOf(value.is_null() ? label : value);
    o.label = label;
    return o;
}

KioskRequiredField requiredFieldFromJson(const Json &map)
{
    KioskRequiredField f;
    f.serviceRequiredDataId = strOf(at(map, "serviceRequiredDataId"));
    const QString own = strOf(at(map, "queueBranchServiceRequiredDataId"));
    // The branch's own id identifies the field; without one the general id takes its place, so id
    // is empty only when both are.
    f.id = own.isEmpty() ? f.serviceRequiredDataId : own;
    f.queueBranchServiceId = textOrNone(at(map, "queueBranchServiceId"));
    f.fieldName = at(map, "fieldName");
    f.fieldType = strOf(at(map, "fieldType")).toUpper();
    f.formatCode = textOrNone(at(map, "formatCode"));
    f.formatPattern = textOrNone(at(map, "formatPattern"));
    f.formatMessage = at(map, "formatMessage");
    const Json &options = at(map, "options");
    if (options.is_array()) {
        for (const Json &item : options)
            f.options.push_back(fieldOptionFromJson(item));
    }
    f.isRequired = boolOr(at(map, "isRequired"), false);
    f.isActive = boolOr(at(map, "isActive"), true);
    f.validations = mapList(at(map, "validations"), validationRuleFromJson);
    return f;
}

KioskCustomerType KioskCustomerType::fromJson(const Json &map)
{
    KioskCustomerType t;
    t.customerTypeId = strOf(at(map, "customerTypeId"));
    t.name = at(map, "name");
    t.priorityWeight = numberOf(at(map, "priorityWeight")).value_or(0.0);
    t.isDefault = boolOr(at(map, "isDefault"), false);
    return t;
}

KioskService KioskService::fromJson(const Json &map)
{
    KioskService s;
    s.queueBranchServiceId = strOf(at(map, "queueBranchServiceId"));
    const Json &names = at(map, "serviceText");
    if (names.is_array()) {
        for (const Json &item : names) {
            const QString code = item.is_object() ? strOf(at(item, "languageCode")) : QString();
            const QString text = item.is_object() ? strOf(at(item, "text")) : QString();
            // Must be checked before the insert below, which would make every code look known. A
            // repeated code keeps its first place but takes the last text: en "A", de "B", en "C"
            // gives the order en, de with en as "C".
            if (!s.serviceText.contains(code))
                s.serviceTextOrder << code;
            s.serviceText.insert(code, text);
        }
    }
    s.icon = trimmedOrNone(at(map, "icon"));
    s.expectedServiceMinutes = intOf(at(map, "expectedServiceMinutes"));
    s.inQueueCount = intOf(at(map, "inQueueCount"));
    s.displayOrder = intOf(at(map, "displayOrder"));
    s.isActive = boolOr(at(map, "isActive"), true);
    s.isVisible = boolOr(at(map, "isVisible"), true);
    s.isBookableOnline = boolOr(at(map, "isBookableOnline"), false);
    s.voice = KioskVoiceSettings::fromJson(map);
    s.fields = mapList(at(map, "serviceRequiredData"), requiredFieldFromJson);
    // Recursion reads the deeper levels first, so each sub-service arrives with its own children
    // already sorted.
    s.subServices = sortServices(mapList(at(map, "subServices"), KioskService::fromJson));
    return s;
}

QString KioskService::name(const QString &language, const QString &fallback) const
{
    // Rebuilt from the order list because a QHash has no fixed order, while ordered_json keeps the
    // order of insertion for localized.
    Json names = Json::object();
    for (const QString &code : serviceTextOrder)
        names[code.toStdString()] = serviceText.value(code).toStdString();
    return localized(names, language, fallback);
}

std::vector<const KioskService *> KioskService::shownSubServices() const
{
    std::vector<const KioskService *> out;
    collectShown(subServices, out);
    return out;
}

bool KioskService::anyBookableOnline() const
{
    // An inactive service rules out its whole subtree, even a bookable child. Visibility is not
    // considered, so a hidden service still counts.
    if (!isActive)
        return false;
    if (isBookableOnline)
        return true;
    return std::any_of(subServices.begin(), subServices.end(),
                       [](const KioskService &sub) { return sub.anyBookableOnline(); });
}

std::vector<KioskService> sortServices(std::vector<KioskService> list)
{
    // Stability matters for ties: orders 2, 0, 2 become 0, 2, 2 with the two 2s as they were sent.
    std::stable_sort(list.begin(), list.end(),
                     [](const KioskService &a, const KioskService &b) { return a.displayOrder < b.displayOrder; });
    return list;
}

KioskServicesData KioskServicesData::fromJson(const Json &map)
{
    KioskServicesData d;
    d.companyId = strOf(at(map, "companyId"));
    d.branchId = strOf(at(map, "branchId"));
    d.kioskId = strOf(at(map, "kioskId"));
    // Falls back to "branch" when "branchName" is missing or null.
    d.branchName = at(map, "branchName").is_null() ? at(map, "branch") : at(map, "branchName");
    d.branchCode = textOrNone(at(map, "branchCode"));
    d.printTicket = boolOr(at(map, "printTicket"), false);
    d.catalogUnavailable = boolOr(at(map, "catalogUnavailable"), false);
    d.voice = KioskVoiceSettings::fromJson(map);
    d.customerTypes = mapList(at(map, "customerTypes"), KioskCustomerType::fromJson);
    d.services = sortServices(mapList(at(map, "services"), KioskService::fromJson));
    // A separate copy of the payload: later changes to the structs, such as new queue counts, do
    // not show in it.
    d.raw = mapOrEmpty(map);
    return d;
}

std::vector<const KioskCustomerType *> KioskServicesData::priorityChoices() const
{
    std::vector<const KioskCustomerType *> out;
    for (const KioskCustomerType &type : customerTypes) {
        if (!type.isDefault)
            out.push_back(&type);
    }
    // Sorts the pointers and leaves customerTypes untouched. Weights 1, 5, 5 come out as 5, 5, 1.
    std::stable_sort(out.begin(), out.end(), [](const KioskCustomerType *a, const KioskCustomerType *b) {
        return a->priorityWeight > b->priorityWeight;
    });
    return out;
}

std::vector<const KioskService *> KioskServicesData::shownServices() const
{
    std::vector<const KioskService *> out;
    // Hides the list only; findService still reaches the services while the catalogue is
    // unavailable.
    if (!catalogUnavailable)
        collectShown(services, out);
    return out;
}

bool KioskServicesData::anyBookableOnline() const
{
    return std::any_of(services.begin(), services.end(),
                       [](const KioskService &service) { return service.anyBookableOnline(); });
}

KioskVoiceSettings KioskServicesData::voiceFor(const QString &serviceId) const
{
    // Just two levels are merged, the service and the kiosk: a parent service's settings are not
    // passed down to its sub-services. An unknown or empty id gets the kiosk's settings.
    if (const KioskService *service = findService(serviceId))
        return service->voice.over(voice);
    return voice;
}

const KioskService *KioskServicesData::findService(const QString &id) const
{
    // The cast selects the other overload; without it this function would call itself endlessly.
    // The search changes nothing, and the result is const again for the caller.
    return const_cast<KioskServicesData *>(this)->findService(id);
}

KioskService *KioskServicesData::findService(const QString &id)
{
    // Without this check an empty id would match a service whose own id is empty.
    if (id.isEmpty())
        return nullptr;
    return findIn(services, id);
}

} // namespace kiosk
