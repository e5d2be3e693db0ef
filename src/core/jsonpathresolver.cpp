/*
 * Follows the path with a pointer into the caller's value, so only the final list is copied.
 */
#include "core/jsonpathresolver.h"

#include <QStringList>

nlohmann::ordered_json resolveJsonListPath(const nlohmann::ordered_json &value, const QString &path)
{
    const nlohmann::ordered_json *current = &value;
    if (!path.isEmpty()) {
        for (const QString &segment : path.split(QLatin1Char('.'))) {
            if (!current->is_object())
                break;
            const auto it = current->find(segment.toStdString());
            if (it == current->end())
                break;
            current = &*it;
        }
    }
    // A walk cut short can still end on a list: "data.orders" over {"data": [1]} stops at data and
    // gives [1].
    return current->is_array() ? *current : nlohmann::ordered_json::array();
}
