/*
 * Sorts one text message into a SocketFrame: a failed parse returns with the default status, and
 * an object whose "type" is absent or not a text returns as NoType.
 */
#include "serverlink/socketframe.h"

#include "base/jsontext.h"

SocketFrame decodeSocketFrame(const QString &text)
{
    SocketFrame frame;
    std::optional<nlohmann::ordered_json> message = parseJsonObject(text.toUtf8(), &frame.problem);
    if (!message)
        return frame;
    const auto type = message->find("type");
    if (type == message->end() || !type->is_string()) {
        frame.status = SocketFrame::Status::NoType;
        return frame;
    }
    frame.status = SocketFrame::Status::Ok;
    // The type is copied out first because the iterator points into the object that the next line
    // moves away.
    frame.type = QString::fromStdString(type->get<std::string>());
    frame.message = std::move(*message);
    return frame;
}
