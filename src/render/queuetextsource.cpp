#include "render/queuetextsource.h"

#include <QPointer>
#include <QStringList>

namespace {
QPointer<QueueTextSource> &current()
{
    static QPointer<QueueTextSource> source;
    return source;
}
} // namespace

bool QueueTextSource::isTextKey(const std::optional<QString> &key)
{
    static const QStringList keys = {
        QStringLiteral("TEXT_QUEUE_TICKET_NUMBER"), QStringLiteral("TEXT_QUEUE_SERVICE_NAME"),
        QStringLiteral("TEXT_QUEUE_DESK_NUMBER"),   QStringLiteral("TEXT_QUEUE_DESK_NAME"),
        QStringLiteral("TEXT_QUEUE_DESK_LOCATION"), QStringLiteral("TEXT_QUEUE_CALLER_STATUS"),
        QStringLiteral("TEXT_QUEUE_EMPLOYEE_NAME"), QStringLiteral("TEXT_QUEUE_BRANCH_NAME"),
        QStringLiteral("TEXT_QUEUE_BRANCH_CODE"),
    };
    return key && keys.contains(*key);
}

QueueTextSource *QueueTextSource::instance()
{
    return current();
}

void QueueTextSource::setInstance(QueueTextSource *source)
{
    current() = source;
}
