#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

#include "render/contentview.h"
#include "render/templategeometry.h"

class SessionTracker;
class TemplateMediaSources;

// Everything an element builder of a template is given (ContentArgs::element while a template
// element's content is built; the args' `object` is the element map too).
struct TemplateElementContext {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    ElementBox box;
    QString templateId;
    std::optional<QString> publishedRefId;
    nlohmann::ordered_json screenSettings = nlohmann::ordered_json::object();
    SessionTracker *tracker = nullptr;
    std::optional<QDateTime> assignedAt;
    // The connection the element state holds (its own record, or the caller's until that is loaded).
    ServerConnection server;
    std::optional<QString> splashUrl;
    // {"latitude": …, "longitude": …} once known.
    std::optional<nlohmann::ordered_json> deviceLocation;
    bool ready = false;
    // The element state's memos of resolved sources; lives as long as the element view.
    TemplateMediaSources *sources = nullptr;
    // contentType of the assigned object, else the element type.
    QString contentType;
    // elementData.content as text.
    QString contentText;
    QString contentName;
    QString contentId;
};
