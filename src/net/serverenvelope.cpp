/*
 * Reads a server answer into an envelope, keeping the defaults for whatever is missing or of the
 * wrong type.
 */
#include "net/serverenvelope.h"

ServerEnvelope ServerEnvelope::fromJson(const nlohmann::ordered_json &value)
{
    ServerEnvelope envelope;
    if (!value.is_object())
        return envelope;
    envelope.valid = true;
    const auto success = value.find("isSuccess");
    // get<bool>() throws on other types, hence is_boolean() first; 1 or "true" counts as false.
    envelope.isSuccess = success != value.end() && success->is_boolean() && success->get<bool>();
    const auto body = value.find("body");
    if (body != value.end())
        envelope.body = *body;
    return envelope;
}

ServerEnvelope ServerEnvelope::fromResponse(const HttpResponse &response)
{
    const auto parsed = response.json();
    return parsed ? fromJson(*parsed) : ServerEnvelope{};
}
