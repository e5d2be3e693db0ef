/*
 * Turns the definition's services, employees and departments from JSON into the lists that the
 * pre-survey steps offer. The top-level reader hands each object in a list to its type's own
 * reader and passes over entries of another kind, so one malformed entry does not lose the rest.
 * Inactive entries are kept with their flag, and leaving them out is up to the user of the lists.
 */
#include "survey/presurveyoptions.h"

#include "survey/surveyjson.h"

using Json = nlohmann::ordered_json;
using namespace surveyjson;

PreSurveyDepartment PreSurveyDepartment::fromJson(const Json &value)
{
    PreSurveyDepartment out;
    out.id = text(value, "id");
    out.name = LocalizedText::fromJson(object(value, "name"));
    out.isActive = flag(value, "isActive");
    for (const Json &branch : list(value, "branches")) {
        if (!branch.is_object())
            continue;
        // Only the ids of the branches are kept, and a branch without one is dropped, so branchIds
        // can be shorter than the list.
        const QString id = text(branch, "id");
        if (!id.isEmpty())
            out.branchIds.append(id);
    }
    return out;
}

ServiceBranchLink ServiceBranchLink::fromJson(const Json &value)
{
    ServiceBranchLink out;
    out.branchId = text(value, "branchId");
    out.departmentId = textOrNull(value, "departmentId");
    return out;
}

PreSurveyService PreSurveyService::fromJson(const Json &value)
{
    PreSurveyService out;
    out.itemId = text(value, "itemId");
    out.name = LocalizedText::fromJson(object(value, "name"));
    out.isActive = flag(value, "isActive");
    for (const Json &link : list(value, "branchRelatedItems")) {
        if (link.is_object())
            out.branchRelatedItems.push_back(ServiceBranchLink::fromJson(link));
    }
    return out;
}

// A set, so a department linked through several branches counts once. Links without a departmentId
// add nothing, so a service that has only such links gives an empty set.
QSet<QString> PreSurveyService::departmentIds() const
{
    QSet<QString> out;
    for (const ServiceBranchLink &link : branchRelatedItems) {
        if (link.departmentId)
            out.insert(*link.departmentId);
    }
    return out;
}

LocalizedText PreSurveyEmployee::employeeName(const Json &value)
{
    const Json &name = member(value, "name");
    // An object whose texts are all blank leaves this chain and goes on to the name parts: {"en":
    // " "} with firstName " A " and lastName "B" gives "A B".
    if (name.is_object()) {
        LocalizedText texts = LocalizedText::fromJson(name);
        if (texts.hasText())
            return texts;
    } else if (name.is_string()) {
        const QString plain = textOf(name).trimmed();
        if (!plain.isEmpty())
            return LocalizedText{{{QStringLiteral("en"), plain}}};
    }
    QStringList parts;
    for (const char *key : {"firstName", "lastName"}) {
        const QString part = text(value, key).trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }
    QString joined = parts.join(QLatin1Char(' '));
    if (joined.isEmpty())
        joined = text(value, "email");
    return LocalizedText{{{QStringLiteral("en"), joined}}};
}

PreSurveyEmployee PreSurveyEmployee::fromJson(const Json &value)
{
    PreSurveyEmployee out;
    out.id = text(value, "id");
    out.name = employeeName(value);
    out.isActive = flag(value, "isActive");
    // The listed ids and the single branchId end up in one list, the single one last. Duplicates
    // stay: ["a"] with branchId "a" gives "a" twice.
    for (const Json &branch : list(value, "organizationBranchIds")) {
        const QString id = textOf(branch);
        if (!id.isEmpty())
            out.organizationBranchIds.append(id);
    }
    const QString branchId = text(value, "branchId");
    if (!branchId.isEmpty())
        out.organizationBranchIds.append(branchId);
    out.serviceId = textOrNull(value, "serviceId");
    return out;
}

PreSurveyOptions PreSurveyOptions::fromJson(const Json &value)
{
    PreSurveyOptions out;
    if (!value.is_object())
        return out;
    for (const Json &item : list(value, "services")) {
        if (item.is_object())
            out.services.push_back(PreSurveyService::fromJson(item));
    }
    for (const Json &item : list(value, "employees")) {
        if (item.is_object())
            out.employees.push_back(PreSurveyEmployee::fromJson(item));
    }
    for (const Json &item : list(value, "departments")) {
        if (item.is_object())
            out.departments.push_back(PreSurveyDepartment::fromJson(item));
    }
    return out;
}
