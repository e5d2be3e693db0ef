#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "render/contentview.h"
#include "widgets/queuehallservice.h"

class ContentSlot;
class QueueScreen;

// An assigned queue hall or desk screen: the queue screen follows the desk's state and this view lays
// out the design for it as a template, keyed by the state so that a change replaces the content.
class QueueScreenView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
public:
    // nullptr service: QueueHallService::instance().
    QueueScreenView(const ContentArgs &args, QueueDisplayKind kind, QueueHallService *service = nullptr,
                    QObject *parent = nullptr);
    ~QueueScreenView() override;

    static QUrl component();
    void update(const ContentArgs &args);
    Q_INVOKABLE void attachSlot(ContentSlot *slot);

    QueueScreen *screen() const { return m_screen.get(); }
    ContentSlot *designSlot() const { return m_slot; }
    // The key of the design on screen ("qms_hall_design", "qms_desk_" + state).
    QString designKey() const;

private:
    void show(DeskDesignState state);

    ContentArgs m_args;
    QueueDisplayKind m_kind;
    std::unique_ptr<QueueScreen> m_screen;
    QPointer<ContentSlot> m_slot;
    DeskDesignState m_state = DeskDesignState::serving;
};

// Offers the views of "qms-hall-screen" and "qms-desk-screen" to the registry.
void registerQueueScreenViews();
