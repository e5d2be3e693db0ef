#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "survey/localizedtext.h"

// The choice lists of the pre-survey steps, in the definition's order.

struct PreSurveyDepartment {
    QString id;
    LocalizedText name;
    bool isActive = false;
    QStringList branchIds;

    static PreSurveyDepartment fromJson(const nlohmann::ordered_json &value);
};

struct ServiceBranchLink {
    QString branchId;
    std::optional<QString> departmentId;

    static ServiceBranchLink fromJson(const nlohmann::ordered_json &value);
};

struct PreSurveyService {
    QString itemId;
    LocalizedText name;
    bool isActive = false;
    std::vector<ServiceBranchLink> branchRelatedItems;

    static PreSurveyService fromJson(const nlohmann::ordered_json &value);
    // The departments of its branch links (an empty text counts as an id).
    QSet<QString> departmentIds() const;
};

struct PreSurveyEmployee {
    QString id;
    LocalizedText name;
    bool isActive = false;
    QStringList organizationBranchIds;
    std::optional<QString> serviceId;

    static PreSurveyEmployee fromJson(const nlohmann::ordered_json &value);
    // "name" as texts when one is not blank, a plain name trimmed, else first and last name, else
    // the e-mail; all under "en" except the first.
    static LocalizedText employeeName(const nlohmann::ordered_json &value);
};

struct PreSurveyOptions {
    std::vector<PreSurveyService> services;
    std::vector<PreSurveyEmployee> employees;
    std::vector<PreSurveyDepartment> departments;

    static PreSurveyOptions fromJson(const nlohmann::ordered_json &value);
};
