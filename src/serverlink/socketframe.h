#pragma once

// A text frame of the command socket, decoded without a screen: a JSON object with a text "type".

#include <QString>

#include <nlohmann/json.hpp>

struct SocketFrame {
    enum class Status {
        Ok,
        NotAnObject, // not JSON, too deep to read, or JSON of another kind; problem says which
        NoType,      // an object without a text "type"
    };
    Status status = Status::NotAnObject;
    QString problem;
    nlohmann::ordered_json message; // the whole object when Ok
    QString type;
};

SocketFrame decodeSocketFrame(const QString &text);
