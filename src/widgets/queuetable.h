#pragma once

#include <nlohmann/json.hpp>

#include "widgets/tablewidgetrenderer.h"

class HallQueueBuilder;
class QueueHallService;

// A data table whose rows follow the queue feed: the builder's records at the start and again at
// every change of the feed, into the same view (its animations replay only what changed).
// `listAbsent` is set for a template element whose queue part lists absent tickets; `deskView`
// comes from the config. nullptr service: QueueHallService::instance().
TableWidgetRenderer *createQueueTable(const nlohmann::ordered_json &widget, double scale, bool listAbsent = false,
                                      TableWidgetRenderer::FontLoader fontLoader = {},
                                      QueueHallService *service = nullptr, QQuickItem *parent = nullptr);
// A table built any way follows the builder from now on; the builder becomes the table's child.
void followQueue(TableWidgetRenderer *table, HallQueueBuilder *builder);
