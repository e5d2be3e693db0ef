#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "render/contentview.h"
#include "render/widgetdispatch.h"

class HallQueueBuilder;
class QueueHallService;
class TableWidgetRenderer;

// A data table in its box, full screen or in a template's table element. The table is made at once
// (its fonts start loading) and placed into the view's box once QML has built it; a table on the queue
// follows the queue feed.
class TableHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    // The table's fonts are loaded: the slot keeps what it showed until then.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    // nullptr service: QueueHallService::instance().
    explicit TableHost(const TableViewRequest &request, QueueHallService *service = nullptr, QObject *parent = nullptr);
    ~TableHost() override;

    static QUrl component();
    // The same table under the same key again: new settings, and the queue followed anew when what
    // it asks of the queue changed.
    void update(const TableViewRequest &request);
    Q_INVOKABLE void attachBox(QQuickItem *box);

    bool ready() const;
    TableWidgetRenderer *table() const;
    HallQueueBuilder *builder() const;

Q_SIGNALS:
    void readyChanged();

private:
    void follow(const TableViewRequest &request);
    void fitBox();

    QPointer<TableWidgetRenderer> m_table;
    QPointer<HallQueueBuilder> m_builder;
    QPointer<QQuickItem> m_box;
    QPointer<QueueHallService> m_service;
    TableViewRequest m_request;
};

// The view of a table request (what the widget dispatch is given with setTableViewFactory()).
ContentViewType tableHostView(const TableViewRequest &request);
