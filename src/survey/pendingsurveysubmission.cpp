/*
 * Turns a survey submission row into the JSON kept in its record box and back again. toStored()
 * writes the fields under their numbers; fromStored() checks the record's shape, its type and then
 * its fields before handing out a row. The small readers return false and put the reason in the
 * caller's error text, so the first mismatch ends the reading.
 */
#include "survey/pendingsurveysubmission.h"

#include "base/clock.h"
#include "base/timetext.h"

namespace {

using Json = nlohmann::ordered_json;

Json timeValue(const QDateTime &time)
{
    return utcIsoTimeText(time).toStdString();
}

Json optionalTime(const std::optional<QDateTime> &time)
{
    return time ? timeValue(*time) : Json(nullptr);
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The pointer leads into fields and lasts only as long as that object stays unchanged; nullptr
// means the key is absent. Number 4 looks up the key "4".
const Json *field(const Json &fields, int number)
{
    const auto found = fields.find(std::to_string(number));
    return found == fields.end() ? nullptr : &*found;
}

bool readText(const Json &fields, int number, QString &out, QString *error)
{
    const Json *value = field(fields, number);
    if (!value || !value->is_string())
        return fail(error, QStringLiteral("field %1 is not a text").arg(number));
    out = QString::fromStdString(value->get<std::string>());
    return true;
}

bool readBool(const Json &fields, int number, bool &out, QString *error)
{
    const Json *value = field(fields, number);
    if (!value || !value->is_boolean())
        return fail(error, QStringLiteral("field %1 is not a truth value").arg(number));
    out = value->get<bool>();
    return true;
}

std::optional<QDateTime> parseTime(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    // A text with an offset is converted below, so 10:00 at +02:00 becomes 08:00 UTC; one without
    // an offset is taken by Qt as local time.
    QDateTime time = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

// Absent and null read as none; anything else must be a time.
bool readOptionalTime(const Json &fields, int number, std::optional<QDateTime> &out, QString *error)
{
    const Json *value = field(fields, number);
    if (!value || value->is_null()) {
        out.reset();
        return true;
    }
    out = parseTime(*value);
    return out ? true : fail(error, QStringLiteral("field %1 is not a time").arg(number));
}

} // namespace

// Changes this object only; the stored row stays as it was until a fresh toStored() is put in the
// box.
void PendingSurveySubmission::markAsSynced()
{
    synced = true;
    syncedAt = Clock::instance()->nowUtc();
}

nlohmann::ordered_json PendingSurveySubmission::toStored() const
{
    Json fields = Json::object();
    fields["0"] = id.toStdString();
    fields["1"] = surveyId.toStdString();
    fields["2"] = payload.toStdString();
    fields["3"] = timeValue(createdAt);
    fields["4"] = synced;
    fields["5"] = optionalTime(syncedAt);
    fields["6"] = attempts;
    fields["7"] = optionalTime(lastAttemptAt);
    fields["8"] = lastError ? Json(lastError->toStdString()) : Json(nullptr);
    fields["9"] = failed;

    Json stored = Json::object();
    stored["typeId"] = kTypeId;
    stored["fields"] = std::move(fields);
    return stored;
}

std::optional<PendingSurveySubmission> PendingSurveySubmission::fromStored(const nlohmann::ordered_json &stored,
                                                                           QString *error)
{
    if (!stored.is_object()) {
        fail(error, QStringLiteral("not a record"));
        return std::nullopt;
    }
    const auto type = stored.find("typeId");
    // The integer test comes before get<int>(), which would throw on a text or an object; the
    // missing-key test must come before both.
    if (type == stored.end() || !type->is_number_integer() || type->get<int>() != kTypeId) {
        fail(error, QStringLiteral("not a record of type %1").arg(kTypeId));
        return std::nullopt;
    }
    const auto fieldsIt = stored.find("fields");
    if (fieldsIt == stored.end() || !fieldsIt->is_object()) {
        fail(error, QStringLiteral("the record has no fields"));
        return std::nullopt;
    }
    const Json &fields = *fieldsIt;

    PendingSurveySubmission row;
    // The chain stops at the first field that does not fit, so the error names that one, in the
    // order 0, 1, 2, 4, 9, 5, 7. The half-filled row is local and is dropped.
    if (!readText(fields, 0, row.id, error) || !readText(fields, 1, row.surveyId, error) ||
        !readText(fields, 2, row.payload, error) || !readBool(fields, 4, row.synced, error) ||
        !readBool(fields, 9, row.failed, error) || !readOptionalTime(fields, 5, row.syncedAt, error) ||
        !readOptionalTime(fields, 7, row.lastAttemptAt, error))
        return std::nullopt;

    // Unlike fields 5 and 7, the creation time is required: absent and null both end here as no
    // time.
    const Json *created = field(fields, 3);
    const auto createdAt = created ? parseTime(*created) : std::nullopt;
    if (!createdAt) {
        fail(error, QStringLiteral("field 3 is not a time"));
        return std::nullopt;
    }
    row.createdAt = *createdAt;

    const Json *attempts = field(fields, 6);
    if (!attempts || !attempts->is_number_integer()) {
        fail(error, QStringLiteral("field 6 is not an integer"));
        return std::nullopt;
    }
    row.attempts = attempts->get<int>();

    // Absent or null leaves row.lastError without a value, a text fills it, and any other kind
    // rejects the record.
    const Json *lastError = field(fields, 8);
    if (lastError && lastError->is_string())
        row.lastError = QString::fromStdString(lastError->get<std::string>());
    else if (lastError && !lastError->is_null()) {
        fail(error, QStringLiteral("field 8 is not a text"));
        return std::nullopt;
    }
    // readText() accepts an empty text, which will do for surveyId but not for the key of the row.
    if (row.id.isEmpty()) {
        fail(error, QStringLiteral("the record has no id"));
        return std::nullopt;
    }
    return row;
}
