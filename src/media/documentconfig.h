#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// How a document's pages are shown: one at a time, or as one scrolling column.
enum class DocumentDisplayType { slide, scroll };
// The change between two pages in slide display.
enum class DocumentSlideType { slideUp, slideLeft, slideRight, fade, zoom, none };
// The movement of the column in scroll display.
enum class DocumentScrollType { continuous, stepScroll };

// Missing or unknown names give the first member; never fails.
DocumentDisplayType documentDisplayTypeFromString(const std::optional<QString> &text);
DocumentSlideType documentSlideTypeFromString(const std::optional<QString> &text);
DocumentScrollType documentScrollTypeFromString(const std::optional<QString> &text);

// "DocumentSlideType.fade" and so on.
QString toString(DocumentDisplayType type);
QString toString(DocumentSlideType type);
QString toString(DocumentScrollType type);

// The display settings of a document item, read from its "config".
struct DocumentConfig {
    DocumentDisplayType displayType = DocumentDisplayType::slide;
    DocumentSlideType slideType = DocumentSlideType::slideUp;
    DocumentScrollType scrollType = DocumentScrollType::continuous;
    int durationPerPage = 10; // whole seconds, at least 1

    // config: a map, a JSON text of a map, or anything else (defaults). Never fails.
    static DocumentConfig from(const nlohmann::ordered_json &config);

    bool operator==(const DocumentConfig &) const = default;
};
