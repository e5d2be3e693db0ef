#include "render/tablehost.h"

#include "widgets/queuetable.h"
#include "widgets/queueviews.h"
#include "widgets/tablewidgetrenderer.h"

using Json = nlohmann::ordered_json;

namespace {

Json widgetOf(const TableViewRequest &request)
{
    Json widget = Json::object();
    widget["config"] = request.config;
    widget["layoutConfig"] = request.layoutConfig;
    return widget;
}

bool sameQueue(const TableViewRequest &a, const TableViewRequest &b)
{
    return a.fromQueue == b.fromQueue && a.deskView == b.deskView && a.absentList == b.absentList &&
           a.config == b.config;
}

} // namespace

TableHost::TableHost(const TableViewRequest &request, QueueHallService *service, QObject *parent)
    : QObject(parent), m_service(service), m_request(request)
{
    m_table = TableWidgetRenderer::create(widgetOf(request), request.scale, request.fontLoader);
    m_table->setParent(this);
    connect(m_table, &TableWidgetRenderer::fontsReadyChanged, this, &TableHost::readyChanged);
    follow(request);
}

TableHost::~TableHost()
{
    // The builder lets go of the queue service before the table goes.
    delete m_builder.data();
    delete m_table.data();
}

QUrl TableHost::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TableHost.qml"));
}

void TableHost::update(const TableViewRequest &request)
{
    if (!m_table)
        return;
    const TableViewRequest previous = m_request;
    m_request = request;
    if (request.config != previous.config || request.layoutConfig != previous.layoutConfig ||
        request.scale != previous.scale)
        m_table->setInputs(request.config, request.layoutConfig, request.scale);
    if (!sameQueue(request, previous)) {
        delete m_builder.data();
        follow(request);
    }
}

void TableHost::attachBox(QQuickItem *box)
{
    if (m_box)
        m_box->disconnect(this);
    m_box = box;
    if (!m_table || !box)
        return;
    m_table->setParentItem(box);
    connect(box, &QQuickItem::widthChanged, this, &TableHost::fitBox);
    connect(box, &QQuickItem::heightChanged, this, &TableHost::fitBox);
    fitBox();
}

TableWidgetRenderer *TableHost::table() const
{
    return m_table;
}

HallQueueBuilder *TableHost::builder() const
{
    return m_builder;
}

bool TableHost::ready() const
{
    return !m_table || m_table->fontsReady();
}

void TableHost::follow(const TableViewRequest &request)
{
    if (!request.fromQueue || !m_table)
        return;
    m_builder = new HallQueueBuilder(request.deskView, request.absentList,
                                     request.config.is_object() ? request.config : Json::object(), m_service);
    followQueue(m_table, m_builder);
}

void TableHost::fitBox()
{
    if (m_table && m_box)
        m_table->setSize(m_box->size());
}

ContentViewType tableHostView(const TableViewRequest &request)
{
    ContentViewType view;
    view.component = TableHost::component();
    view.create = [request](const ContentArgs &) -> QObject * { return new TableHost(request); };
    view.update = [request](QObject *controller, const ContentArgs &) {
        if (auto *host = qobject_cast<TableHost *>(controller))
            host->update(request);
    };
    return view;
}
