/*
 * Connects screens and tables to the queue service. Both classes hold the service from start()
 * until their destruction, one acquire() matched by one release(), and react to its dataChanged().
 * QueueScreen derives a desk design from the feed and calls its builder when the design changes,
 * while HallQueueBuilder passes the signal on and computes rows only when records() is called. The
 * service sits in a QPointer, so either object may outlive it.
 */
#include "widgets/queueviews.h"

using Json = nlohmann::ordered_json;

QueueScreen::QueueScreen(QueueDisplayKind kind, Builder builder, QueueHallService *service, QObject *parent)
    : QObject(parent), m_kind(kind), m_builder(std::move(builder)),
      m_service(service ? service : &QueueHallService::instance())
{
}

QueueScreen::~QueueScreen()
{
    // Only a started screen took a hold, so only then is one given back. Disconnecting first keeps
    // a signal sent during release() from reaching an object in destruction.
    if (m_started && m_service) {
        m_service->disconnect(this);
        m_service->release();
    }
}

void QueueScreen::start()
{
    if (m_started || !m_service)
        return;
    m_started = true;
    requestKindSwitch();
    m_service->acquire();
    connect(m_service, &QueueHallService::dataChanged, this, &QueueScreen::onChange);
    // The first state goes to the builder directly, because onChange() would drop it as unchanged
    // when it equals the serving default.
    m_state = computeState();
    if (m_builder)
        m_builder(m_state);
}

void QueueScreen::setKind(QueueDisplayKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    if (m_started)
        requestKindSwitch();
    onChange();
}

void QueueScreen::requestKindSwitch()
{
    // After this step, so the service never changes under views that are still being built.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // m_kind is read when the queued call runs, so two quick changes both end on the
            // latest kind. Qt drops the call if the screen is destroyed before then.
            if (m_service)
                m_service->useKind(m_kind);
        },
        Qt::QueuedConnection);
}

DeskDesignState QueueScreen::computeState() const
{
    // Until the service itself has switched to desk and holds data, its feed says nothing about
    // this desk, so serving is used.
    if (m_kind != QueueDisplayKind::desk || !m_service || m_service->kind() != QueueDisplayKind::desk ||
        !m_service->hasData())
        return DeskDesignState::serving;
    const Json &feed = m_service->data();
    const Json none;
    return deskDesignStateFromStatus(feed.contains("deskStatus") ? feed.at("deskStatus") : none,
                                     feed.contains("deskIsOpen") ? feed.at("deskIsOpen") : none);
}

void QueueScreen::onChange()
{
    const DeskDesignState next = computeState();
    if (next == m_state)
        return;
    m_state = next;
    qInfo().noquote() << QStringLiteral("QMS desk design: ") + deskDesignStateName(next);
    if (m_builder)
        m_builder(next);
    Q_EMIT stateChanged(next);
}

HallQueueBuilder::HallQueueBuilder(bool deskView, bool listAbsent, Json config, QueueHallService *service,
                                   QObject *parent)
    : QObject(parent), m_deskView(deskView), m_listAbsent(listAbsent), m_config(std::move(config)),
      m_service(service ? service : &QueueHallService::instance())
{
}

HallQueueBuilder::~HallQueueBuilder()
{
    if (m_started && m_service) {
        m_service->disconnect(this);
        m_service->release();
    }
}

void HallQueueBuilder::start()
{
    if (m_started || !m_service)
        return;
    m_started = true;
    m_service->acquire();
    connect(m_service, &QueueHallService::dataChanged, this, &HallQueueBuilder::recordsChanged);
    // The now-calling count decides skipFirst(), so the rows can change without a new feed.
    connect(m_service, &QueueHallService::nowCallingCountChanged, this, &HallQueueBuilder::recordsChanged);
}

bool HallQueueBuilder::skipFirst() const
{
    return !m_deskView && !m_listAbsent && m_service && m_service->nowCallingCount() >= 1;
}

Json HallQueueBuilder::records() const
{
    if (!m_service || !m_service->hasData())
        return Json::array();
    return QueueHallService::toRecords(m_service->data(), m_service->language(), m_listAbsent, m_config, m_deskView,
                                       skipFirst());
}
