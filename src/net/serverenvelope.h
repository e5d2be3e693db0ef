#pragma once

#include <nlohmann/json.hpp>

#include "net/httptypes.h"

// The management server's answer: a JSON object with `isSuccess` and `body`. Readers are
// tolerant: anything else is "not an envelope", never an exception.
struct ServerEnvelope {
    bool valid = false;          // the answer was a JSON object
    bool isSuccess = false;      // `isSuccess` is the boolean true
    nlohmann::ordered_json body; // `body`, null when absent

    static ServerEnvelope fromJson(const nlohmann::ordered_json &value);
    static ServerEnvelope fromResponse(const HttpResponse &response);
};
