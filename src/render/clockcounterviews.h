#pragma once

#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "render/contentview.h"
#include "render/widgetdispatch.h"
#include "widgets/clockwidget.h"

// Clocks and counters wherever content goes: a "widget" assignment, a playlist or schedule item, a
// template's clock or counter element.

// What a clock is given in each container.
ClockInputs clockInputsFor(WidgetContainer container, const nlohmann::ordered_json &object,
                           const WidgetColours &colours);

// The view of a clock or counter widget under the key its container worked out; none for other types.
std::optional<ContentViewType> clockCounterWidgetType(const WidgetViewRequest &request, const QString &type,
                                                      const QString &key);
// A template's clock or counter element; none for other element types.
std::optional<WidgetView> clockCounterElementView(const WidgetViewRequest &request);

// Where a counter's background picture plays from: a cached file or a network address.
using CounterBackgroundResolver = std::function<QCoro::Task<std::optional<QString>>(QString source, ServerConnection)>;
// Tests: another resolver, and the memo of resolved pictures emptied. Empty: the media cache.
void setCounterBackgroundResolver(CounterBackgroundResolver resolver);

// Registers "element:clock" and "element:counter".
void registerClockCounterElements();
