/*
 * Keeps the one current text source and implements it over the queue service. Values are read from
 * the service's data on request, and its change signal is forwarded to listeners.
 */
#include "render/queuetextsource.h"

#include <QPointer>
#include <QStringList>

#include "widgets/queuehallservice.h"

namespace {
QPointer<QueueTextSource> &current()
{
    // The guarded pointer turns null when the source is destroyed, so instance() returns null
    // rather than a dangling pointer.
    static QPointer<QueueTextSource> source;
    return source;
}
} // namespace

bool QueueTextSource::isTextKey(const std::optional<QString> &key)
{
    return QueueHallService::isTextKey(key);
}

QueueTextSource *QueueTextSource::instance()
{
    return current();
}

void QueueTextSource::setInstance(QueueTextSource *source)
{
    current() = source;
}

namespace {
bool isNowCalling(const QString &key)
{
    return key == QLatin1String("TEXT_QUEUE_TICKET_NUMBER");
}
} // namespace

QueueServiceTextSource::QueueServiceTextSource(QueueHallService *service, QObject *parent)
    : QueueTextSource(parent), m_service(service)
{
    if (m_service)
        connect(m_service, &QueueHallService::dataChanged, this, &QueueTextSource::dataChanged);
}

QString QueueServiceTextSource::value(const QString &key, int minDigits) const
{
    // The service is not owned and may go first; values then read as empty and holds do nothing.
    if (!m_service)
        return {};
    return QueueHallService::textValue(m_service->data(), key, m_service->language(), minDigits);
}

void QueueServiceTextSource::hold(const QString &key)
{
    if (m_service)
        m_service->acquire(isNowCalling(key));
}

void QueueServiceTextSource::release(const QString &key)
{
    // The flag is derived from the key as in hold(), so a release must name the key that was held.
    if (m_service)
        m_service->release(isNowCalling(key));
}
