#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <nlohmann/json.hpp>

#include "widgets/queuehallservice.h"

// The frame of an assigned queue hall or desk screen: it points the service at its display and, on
// a desk screen, names the design for the desk's current state. Whoever lays the design out gets the
// state through the builder, at the start and at every change.
class QueueScreen : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<void(DeskDesignState)>;

    // nullptr service: QueueHallService::instance().
    QueueScreen(QueueDisplayKind kind, Builder builder, QueueHallService *service = nullptr, QObject *parent = nullptr);
    ~QueueScreen() override;

    // Shown: switches the service's kind after this step, then holds the service.
    void start();
    // Rebuilt for another kind of screen.
    void setKind(QueueDisplayKind kind);

    QueueDisplayKind kind() const { return m_kind; }
    DeskDesignState state() const { return m_state; }
    // The design the service's feed calls for on a screen of this kind.
    DeskDesignState computeState() const;

Q_SIGNALS:
    void stateChanged(DeskDesignState state);

private:
    void requestKindSwitch();
    void onChange();

    QueueDisplayKind m_kind;
    Builder m_builder;
    QPointer<QueueHallService> m_service;
    DeskDesignState m_state = DeskDesignState::serving;
    bool m_started = false;
};

// Rows of a queue table from the service's feed: ticket, absent or desk rows in the shape of
// QueueHallService::toRecords. A table view takes records() and listens to recordsChanged().
class HallQueueBuilder : public QObject {
    Q_OBJECT
public:
    HallQueueBuilder(bool deskView, bool listAbsent, nlohmann::ordered_json config, QueueHallService *service = nullptr,
                     QObject *parent = nullptr);
    ~HallQueueBuilder() override;

    void start();
    nlohmann::ordered_json records() const;
    // A plain ticket list leaves out the ticket a now-calling text on the same screen shows.
    bool skipFirst() const;

Q_SIGNALS:
    void recordsChanged();

private:
    bool m_deskView;
    bool m_listAbsent;
    nlohmann::ordered_json m_config;
    QPointer<QueueHallService> m_service;
    bool m_started = false;
};
