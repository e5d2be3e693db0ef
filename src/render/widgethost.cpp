/*
 * Keeps a widget's chosen view running across rebuilds. Each update asks the choose function again
 * and hands the result to a content slot, which arrives separately through attachSlot. Since
 * either may come first or change later, the host stores the latest arguments and view and shows
 * them whenever one of the two changes.
 */
#include "render/widgethost.h"

QUrl WidgetMessage::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/WidgetMessage.qml"));
}

ContentViewType WidgetMessage::view(const QString &message)
{
    ContentViewType view;
    view.component = component();
    // The message is copied into the callback, which outlives this call.
    view.create = [message](const ContentArgs &) -> QObject * { return new WidgetMessage(message); };
    return view;
}

WidgetHost::WidgetHost(Choose choose, const ContentArgs &args, QObject *parent)
    : QObject(parent), m_choose(std::move(choose))
{
    // Chooses the first view right away, so page() is correct before any slot is attached; show()
    // does nothing yet.
    update(args);
}

QUrl WidgetHost::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/WidgetHost.qml"));
}

void WidgetHost::update(const ContentArgs &args)
{
    m_args = args;
    // Remembered before m_view is replaced. The signal follows the replacement, so a listener
    // reading page() gets the new colour.
    const QColor page = m_view.page;
    m_view = m_choose(m_args);
    if (page != m_view.page)
        Q_EMIT pageChanged();
    show();
}

void WidgetHost::attachSlot(ContentSlot *slot)
{
    m_slot = slot;
    show();
}

void WidgetHost::show()
{
    // No slot yet, or it has been destroyed: the stored view waits for the next attachSlot.
    if (!m_slot)
        return;
    // A copy, so that the changes below never reach m_args, which the slot may need again.
    ContentArgs args = m_args;
    args.objectType = m_view.objectType;
    if (m_view.object) {
        args.object = *m_view.object;
        // The view now shows a different object, so the element context no longer describes it.
        args.element = nullptr;
    }
    m_slot->show(m_view.key, m_view.type, args);
}

ContentViewType widgetHostView(WidgetHost::Choose choose)
{
    ContentViewType view;
    view.component = WidgetHost::component();
    // The choose function is copied into each host, which calls it again on its own at every
    // update.
    view.create = [choose](const ContentArgs &args) -> QObject * { return new WidgetHost(choose, args); };
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *host = qobject_cast<WidgetHost *>(controller))
            host->update(args);
    };
    return view;
}

void registerWidgetViews()
{
    ContentViewRegistry::instance().registerView(QStringLiteral("widget"), widgetHostView([](const ContentArgs &args) {
                                                     WidgetViewRequest request;
                                                     request.container = WidgetContainer::Dispatch;
                                                     request.object = args.object;
                                                     return widgetView(request);
                                                 }));
}
