#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiosk/kioskanswers.h"

// The kiosk's services payload as the kiosk server sends it: the kiosk, its branch, the customer
// types that give priority and the tree of services with the questions each asks. Every reader
// has a default for every key, so no payload fails to read.
namespace kiosk {

using Json = nlohmann::ordered_json;

struct KioskVoiceSettings {
    std::optional<bool> enableVoiceAnnouncement;
    std::optional<QString> voiceMethod;
    std::optional<QString> voiceType;

    // From a map's own top-level keys.
    static KioskVoiceSettings fromJson(const Json &map);
    // Every field of this object where present, else the base's.
    KioskVoiceSettings over(const KioskVoiceSettings &base) const;
};

// Readers of a service's questions, their choices and their rules.
KioskValidationRule validationRuleFromJson(const Json &map);
KioskFieldOption fieldOptionFromJson(const Json &item);
KioskRequiredField requiredFieldFromJson(const Json &map);

struct KioskCustomerType {
    QString customerTypeId;
    Json name;
    double priorityWeight = 0;
    bool isDefault = false;

    static KioskCustomerType fromJson(const Json &map);
};

struct KioskService {
    QString queueBranchServiceId;
    // Language code as sent to name.
    QHash<QString, QString> serviceText;
    // The codes in the order they first came, for callers that rebuild the list.
    QStringList serviceTextOrder;
    std::optional<QString> icon;
    int expectedServiceMinutes = 0;
    int inQueueCount = 0; // overwritten in place by the live counts
    int displayOrder = 0;
    bool isActive = true;
    bool isVisible = true;
    bool isBookableOnline = false;
    KioskVoiceSettings voice;
    std::vector<KioskRequiredField> fields;
    std::vector<KioskService> subServices; // sorted

    static KioskService fromJson(const Json &map);

    QString name(const QString &language, const QString &fallback) const;
    std::vector<const KioskService *> shownSubServices() const;
    bool anyBookableOnline() const;
};

// By displayOrder ascending; equal orders keep their payload order.
std::vector<KioskService> sortServices(std::vector<KioskService> list);

struct KioskServicesData {
    QString companyId;
    QString branchId;
    QString kioskId;
    Json branchName;
    std::optional<QString> branchCode;
    bool printTicket = false;
    bool catalogUnavailable = false;
    KioskVoiceSettings voice;
    std::vector<KioskCustomerType> customerTypes;
    std::vector<KioskService> services; // sorted
    Json raw = Json::object();

    static KioskServicesData fromJson(const Json &map);

    // The non-default customer types, highest weight first, equal weights in payload order.
    std::vector<const KioskCustomerType *> priorityChoices() const;
    // The active and visible top-level services; none while the catalogue is unavailable.
    std::vector<const KioskService *> shownServices() const;
    bool anyBookableOnline() const;
    // The service's own settings over the kiosk's.
    KioskVoiceSettings voiceFor(const QString &serviceId) const;
    // Depth first, a service before its sub-services; none for an empty id.
    const KioskService *findService(const QString &id) const;
    KioskService *findService(const QString &id);
};

} // namespace kiosk
