/*
 * Ties a table view to the queue feed: createQueueTable() makes the view and a HallQueueBuilder,
 * and followQueue() hands over the rows once and again at every recordsChanged().
 */
#include "widgets/queuetable.h"

#include "widgets/queueviews.h"

TableWidgetRenderer *createQueueTable(const nlohmann::ordered_json &widget, double scale, bool listAbsent,
                                      TableWidgetRenderer::FontLoader fontLoader, QueueHallService *service,
                                      QQuickItem *parent)
{
    TableWidgetRenderer *table = TableWidgetRenderer::create(widget, scale, std::move(fontLoader), parent);
    const nlohmann::ordered_json config =
        widget.is_object() && widget.contains("config") && widget["config"].is_object()
            ? widget["config"]
            : nlohmann::ordered_json::object();
    // Fetching the value as JSON avoids the type error value() would throw for a deskView that is
    // not a boolean; only a real true counts.
    const bool deskView = config.value("deskView", nlohmann::ordered_json(false)) == true;
    followQueue(table, new HallQueueBuilder(deskView, listAbsent, config, service));
    return table;
}

void followQueue(TableWidgetRenderer *table, HallQueueBuilder *builder)
{
    builder->setParent(table);
    QObject::connect(builder, &HallQueueBuilder::recordsChanged, table,
                     [table, builder] { table->setRecords(builder->records()); });
    // Starting connects the builder to later changes only, so rows the feed already has must be
    // set by hand afterwards.
    builder->start();
    table->setRecords(builder->records());
}
