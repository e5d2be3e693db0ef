#pragma once

#include <QObject>
#include <QString>

#include <QPointer>

#include <optional>

class QueueHallService;

// The live queue values that text elements may show in place of their fixed text. The queue
// display supplies the one source; until it does, every key reads as the empty text.
class QueueTextSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The nine keys of queue values a text element can name.
    static bool isTextKey(const std::optional<QString> &key);

    // The key's current value, "" while there are no data.
    virtual QString value(const QString &key, int minDigits) const = 0;
    // A text element showing the key starts and stops listening.
    virtual void hold(const QString &key) { Q_UNUSED(key); }
    virtual void release(const QString &key) { Q_UNUSED(key); }

    static QueueTextSource *instance();
    static void setInstance(QueueTextSource *source);

Q_SIGNALS:
    void dataChanged();
};

// The source over the queue-display service: a text element showing a key holds the service while it
// is shown (the ticket number as a now-calling text) and reads the key's text from the current feed.
class QueueServiceTextSource : public QueueTextSource {
    Q_OBJECT
public:
    explicit QueueServiceTextSource(QueueHallService *service, QObject *parent = nullptr);

    QString value(const QString &key, int minDigits) const override;
    void hold(const QString &key) override;
    void release(const QString &key) override;

private:
    QPointer<QueueHallService> m_service;
};
