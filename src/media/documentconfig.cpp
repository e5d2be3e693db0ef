#include "media/documentconfig.h"

#include <cmath>
#include <limits>

#include "base/appfunctions.h"
#include "base/jsontext.h"

namespace {

// Spellings like "Slide Up", "slide-up" and "SLIDE_UP" name the same member.
QString squeezed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == u'_' || c == u'-' || c == u'/')
            continue;
        out.append(c.toLower());
    }
    return out;
}

std::optional<QString> keyText(const OrderedJson &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return textForm(*it);
}

int wholeSeconds(const OrderedJson &map)
{
    constexpr int kDefault = 10;
    const double value = readDouble(map, "durationPerPage", 0.0);
    // A huge value would not fit an int; a day per page is as good as forever here.
    const double cut = std::trunc(std::min(value, double(std::numeric_limits<int>::max())));
    return cut < 1 ? kDefault : int(cut);
}

} // namespace

DocumentDisplayType documentDisplayTypeFromString(const std::optional<QString> &text)
{
    if (text && text->trimmed().toLower() == QLatin1String("scroll"))
        return DocumentDisplayType::scroll;
    return DocumentDisplayType::slide;
}

DocumentSlideType documentSlideTypeFromString(const std::optional<QString> &text)
{
    if (!text)
        return DocumentSlideType::slideUp;
    const QString name = squeezed(*text);
    for (auto type : {DocumentSlideType::slideUp, DocumentSlideType::slideLeft, DocumentSlideType::slideRight,
                      DocumentSlideType::fade, DocumentSlideType::zoom, DocumentSlideType::none}) {
        if (toString(type).section(u'.', 1).toLower() == name)
            return type;
    }
    return DocumentSlideType::slideUp;
}

DocumentScrollType documentScrollTypeFromString(const std::optional<QString> &text)
{
    if (text && squeezed(*text) == QLatin1String("stepscroll"))
        return DocumentScrollType::stepScroll;
    return DocumentScrollType::continuous;
}

QString toString(DocumentDisplayType type)
{
    return type == DocumentDisplayType::scroll ? QStringLiteral("DocumentDisplayType.scroll")
                                               : QStringLiteral("DocumentDisplayType.slide");
}

QString toString(DocumentSlideType type)
{
    switch (type) {
    case DocumentSlideType::slideUp:
        return QStringLiteral("DocumentSlideType.slideUp");
    case DocumentSlideType::slideLeft:
        return QStringLiteral("DocumentSlideType.slideLeft");
    case DocumentSlideType::slideRight:
        return QStringLiteral("DocumentSlideType.slideRight");
    case DocumentSlideType::fade:
        return QStringLiteral("DocumentSlideType.fade");
    case DocumentSlideType::zoom:
        return QStringLiteral("DocumentSlideType.zoom");
    case DocumentSlideType::none:
        return QStringLiteral("DocumentSlideType.none");
    }
    return {};
}

QString toString(DocumentScrollType type)
{
    return type == DocumentScrollType::stepScroll ? QStringLiteral("DocumentScrollType.stepScroll")
                                                  : QStringLiteral("DocumentScrollType.continuous");
}

DocumentConfig DocumentConfig::from(const nlohmann::ordered_json &config)
{
    OrderedJson map = OrderedJson::object();
    if (config.is_string()) {
        const QString text = QString::fromStdString(config.get<std::string>());
        if (!text.isEmpty()) {
            QString error;
            const auto parsed = parseJson(text.toUtf8(), &error);
            if (!parsed)
                safePrint(QStringLiteral("❌ Invalid document config: ") + text, 1);
            else if (parsed->is_object())
                map = *parsed;
        }
    } else if (config.is_object()) {
        map = config;
    }

    DocumentConfig out;
    out.durationPerPage = wholeSeconds(map);
    out.displayType = documentDisplayTypeFromString(keyText(map, "displayType"));
    out.slideType = documentSlideTypeFromString(keyText(map, "slideType"));
    out.scrollType = documentScrollTypeFromString(keyText(map, "scrollType"));
    return out;
}
