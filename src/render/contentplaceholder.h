#pragma once

#include "render/contentview.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Stands where a view of a type that no library offers would go: names what is assigned.
class ContentPlaceholder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(QString objectType READ objectType NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
public:
    explicit ContentPlaceholder(const ContentArgs &args, QObject *parent = nullptr);

    static QUrl component();
    void update(const ContentArgs &args);

    QString objectType() const { return m_objectType; }
    QString name() const { return m_name; }

Q_SIGNALS:
    void changed();

private:
    QString m_objectType;
    QString m_name;
};
