/*
 * Turns queue states into template content. The queue screen reports a state through a callback,
 * show() picks the matching design from the detail, and the slot receives it under a key made from
 * the kind and state. States that arrive before the slot is attached are only remembered, and the
 * queue screen is started once there is a slot to draw in.
 */
#include "render/queuescreenview.h"

#include "render/contentslot.h"
#include "render/templatecontent.h"
#include "widgets/queueviews.h"

using Json = nlohmann::ordered_json;

QueueScreenView::QueueScreenView(const ContentArgs &args, QueueDisplayKind kind, QueueHallService *service,
                                 QObject *parent)
    : QObject(parent), m_args(args), m_kind(kind)
{
    // The callback captures this, which holds because the view owns the queue screen and destroys
    // it first.
    m_screen = std::make_unique<QueueScreen>(
        kind, [this](DeskDesignState state) { show(state); }, service);
}

QueueScreenView::~QueueScreenView()
{
    // The queue screen lets go of the service before the slot and its content go.
    m_screen.reset();
}

QUrl QueueScreenView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/QueueScreenView.qml"));
}

void QueueScreenView::update(const ContentArgs &args)
{
    m_args = args;
    show(m_state);
}

void QueueScreenView::attachSlot(ContentSlot *slot)
{
    // Attaching the same slot again is ignored, so it does not start the queue screen twice.
    if (!slot || m_slot == slot)
        return;
    m_slot = slot;
    m_screen->start();
    // Lays out the current state even if start() reported none.
    show(m_screen->state());
}

QString QueueScreenView::designKey() const
{
    if (m_kind == QueueDisplayKind::hall)
        return QStringLiteral("qms_hall_design");
    return QStringLiteral("qms_desk_") + deskDesignStateName(m_state);
}

void QueueScreenView::show(DeskDesignState state)
{
    // Stored before the slot check, because update() and designKey() read it later.
    m_state = state;
    if (!m_slot)
        return;
    // The hall lays out its first design whatever the state; a desk the design of its state.
    const char *name = m_kind == QueueDisplayKind::hall ? "design" : nullptr;
    const std::string stateName = deskDesignStateName(state).toStdString();
    const Json &detail = m_args.detail;
    // A missing design becomes an empty object, so the slot is still given content and the
    // previous state's design does not linger.
    const Json design = detail.is_object() && detail.contains(name ? name : stateName.c_str())
                            ? detail.at(name ? name : stateName.c_str())
                            : Json::object();
    // Works on a copy: m_args must keep the full detail, from which the next state change picks
    // its design.
    ContentArgs args = m_args;
    args.objectType = QStringLiteral("template");
    args.object = design;
    args.detail = Json::object();
    m_slot->show(designKey(), templateContentView(), args);
}

void registerQueueScreenViews()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    for (const QueueDisplayKind kind : {QueueDisplayKind::hall, QueueDisplayKind::desk}) {
        ContentViewType view;
        view.component = QueueScreenView::component();
        view.create = [kind](const ContentArgs &args) -> QObject * { return new QueueScreenView(args, kind); };
        view.update = [](QObject *controller, const ContentArgs &args) {
            // The unchecked cast relies on the controller having come from the create function
            // above.
            static_cast<QueueScreenView *>(controller)->update(args);
        };
        registry.registerView(kind == QueueDisplayKind::hall ? QStringLiteral("qms-hall-screen")
                                                             : QStringLiteral("qms-desk-screen"),
                              view);
    }
}
