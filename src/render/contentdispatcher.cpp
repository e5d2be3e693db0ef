/*
 * Maps an assignment's type and JSON object to a DispatchedView: the view's name, the key a
 * content slot compares, and for queue screens the chosen designs. The tests in dispatchContent
 * run from top to bottom and the first match returns, so their order matters. A type that no
 * branch settles, including a queue screen without designs, ends as a "media" view. Nothing here
 * builds a view or keeps state between calls.
 */
#include "render/contentdispatcher.h"

#include "base/appfunctions.h"
#include "base/jsontext.h"

using Json = nlohmann::ordered_json;

// Objects that lack the field share the text "null": a template without "publishedRefId" gets the
// key "template_null", and a slot already showing that key updates its view instead of building a
// new one.
QString keyText(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key))
        return QStringLiteral("null");
    return textForm(object.at(key));
}

// Compares text forms, not JSON values, and returns the first match. The pointer refers into
// `designs`, so it holds only while that list lives unchanged.
const Json *designById(const Json &designs, const Json &id)
{
    // Without this test a null id would match a design whose "templateId" is null too.
    if (id.is_null())
        return nullptr;
    const QString wanted = textForm(id);
    for (const Json &design : designs) {
        if (design.contains("templateId") && textForm(design.at("templateId")) == wanted)
            return &design;
    }
    return nullptr;
}

// Only the design's side is trimmed and lower-cased, so `state` must arrive that way: " Serving "
// in a design matches "serving".
const Json *designByState(const Json &designs, const QString &state)
{
    for (const Json &design : designs) {
        const Json settings = design.contains("screenSettings") ? design.at("screenSettings") : Json();
        if (!settings.is_object() || !settings.contains("deskState"))
            continue;
        if (textForm(settings.at("deskState")).trimmed().toLower() == state)
            return &design;
    }
    return nullptr;
}

// With design A for "serving", design B without a state, A as the active id and B as the idle id,
// the result is active A, available A, serving A and idle B.
std::optional<Json> deskDesigns(const Json &content)
{
    Json designs = Json::array();
    for (const Json &design : readArray(content, "designs")) {
        if (design.is_object())
            designs.push_back(design);
    }
    if (designs.empty())
        return std::nullopt;
    // Stands in for an absent id; the references below may bind to it, so it has to outlive them.
    const Json none;
    const Json &activeId = content.contains("activeTemplateId") ? content.at("activeTemplateId") : none;
    const Json &idleId = content.contains("idleTemplateId") ? content.at("idleTemplateId") : none;
    const Json *active = designById(designs, activeId);
    // An absent or unknown active id falls back to the first design, which exists because an empty
    // list has already returned.
    if (!active)
        active = &designs.front();
    const Json *idle = designById(designs, idleId);
    const Json *available = designByState(designs, QStringLiteral("available"));
    const Json *serving = designByState(designs, QStringLiteral("serving"));
    const Json *idleState = designByState(designs, QStringLiteral("idle"));
    Json out = Json::object();
    out["active"] = *active;
    out["available"] = available ? *available : *active;
    out["serving"] = serving ? *serving : *active;
    // A design marked for the idle state wins over the one named by "idleTemplateId"; the active
    // design comes last.
    out["idle"] = idleState ? *idleState : (idle ? *idle : *active);
    return out;
}

bool widgetIsCropped(const QString &widgetType)
{
    return widgetType == QLatin1String("table") || widgetType == QLatin1String("clock") ||
           widgetType == QLatin1String("news") || widgetType == QLatin1String("productcatalog");
}

namespace {

DispatchedView cropped(DispatchedView view)
{
    view.cropped = true;
    return view;
}

} // namespace

DispatchedView dispatchContent(const QString &type, const Json &object, int generation)
{
    const QString pr = keyText(object, "publishedRefId");
    // A web page without "url" fails this test and drops through to the media branch.
    if (type == QLatin1String("web_page") && object.is_object() && object.contains("url"))
        // One page per assigned object: a rebuild for something else keeps the page and its timers.
        return cropped({QStringLiteral("web_page"), QStringLiteral("web_page_") + QString::number(generation)});
    if (type == QLatin1String("playlist"))
        return cropped({QStringLiteral("playlist"), QStringLiteral("playlist_") + keyText(object, "playlistId") +
                                                        QStringLiteral("_gallery_") + pr});
    if (type == QLatin1String("schedule"))
        return cropped({QStringLiteral("schedule"), QStringLiteral("schedule_") + pr});
    if (type == QLatin1String("template"))
        return cropped({QStringLiteral("template"), QStringLiteral("template_") + pr});
    if (type == QLatin1String("qms-hall-screen")) {
        const Json designs = readArray(readObject(object, "content"), "designs");
        // Only the first design counts for the hall; if it is not an object, later ones are not
        // tried.
        if (!designs.empty() && designs.front().is_object()) {
            Json detail = Json::object();
            detail["design"] = designs.front();
            return {QStringLiteral("qms-hall-screen"), QStringLiteral("qms_hall_") + pr, detail};
        }
        safePrint(QStringLiteral("⚠️ qms-hall-screen has no design to show"), 2);
    }
    if (type == QLatin1String("qms-desk-screen")) {
        if (std::optional<Json> designs = deskDesigns(readObject(object, "content")))
            return {QStringLiteral("qms-desk-screen"), QStringLiteral("qms_desk_") + pr, *designs};
        safePrint(QStringLiteral("⚠️ qms-desk-screen has no design to show"), 2);
    }
    if (type == QLatin1String("plesko-survey"))
        return cropped({QStringLiteral("plesko-survey"), QStringLiteral("plesko") + pr});
    // Has to come before the general widget handling. It gives the same key as a plain schedule,
    // so a change between the two forms keeps the running view.
    if (type == QLatin1String("widget") && readString(object, "objectType") == QLatin1String("schedule"))
        return cropped({QStringLiteral("schedule"), QStringLiteral("schedule_") + pr});
    if (type == QLatin1String("qms-kiosk-design"))
        return {QStringLiteral("qms-kiosk-design"), QStringLiteral("qms_kiosk_") + pr};
    if (type != QLatin1String("widget"))
        return cropped({QStringLiteral("media"), QStringLiteral("screenshot_") + pr + QLatin1Char('_') + type});
    DispatchedView widget{QStringLiteral("widget"), QStringLiteral("widget_") + pr};
    // The crop depends on the widget's own "type" field, since `type` is just "widget" here.
    widget.cropped = widgetIsCropped(readString(object, "type"));
    return widget;
}

bool trackingDisabledFor(const QString &trackingType)
{
    // The prefix covers hall screens, desk screens and kiosk designs alike.
    return trackingType.startsWith(QLatin1String("qms-"));
}
