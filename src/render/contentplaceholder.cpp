/*
 * Reads the type and name from the arguments at construction and on each update, then signals both
 * together; a missing name becomes an empty string.
 */
#include "render/contentplaceholder.h"

#include "render/contentidentity.h"

ContentPlaceholder::ContentPlaceholder(const ContentArgs &args, QObject *parent) : QObject(parent)
{
    update(args);
}

QUrl ContentPlaceholder::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/ContentPlaceholder.qml"));
}

void ContentPlaceholder::update(const ContentArgs &args)
{
    m_objectType = args.objectType;
    m_name = contentIdentity(args.objectType, args.object).name.value_or(QString());
    Q_EMIT changed();
}
