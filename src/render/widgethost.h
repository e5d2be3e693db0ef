#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/widgetdispatch.h"

// The red line a widget shows when its type (or animation variant) is not one the player knows.
class WidgetMessage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    explicit WidgetMessage(QString message, QObject *parent = nullptr) : QObject(parent), m_message(std::move(message))
    {
    }
    QString message() const { return m_message; }
    static QUrl component();
    static ContentViewType view(const QString &message);

private:
    QString m_message;
};

// Holds the view a widget gets on its page: the view is chosen again at every rebuild, and the same
// view key keeps the running view while a new one starts it over.
class WidgetHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(QColor page READ page NOTIFY pageChanged)
public:
    using Choose = std::function<WidgetView(const ContentArgs &)>;

    WidgetHost(Choose choose, const ContentArgs &args, QObject *parent = nullptr);
    static QUrl component();
    void update(const ContentArgs &args);
    Q_INVOKABLE void attachSlot(ContentSlot *slot);

    QColor page() const { return m_view.page; }
    QString viewKey() const { return m_view.key; }
    ContentSlot *contentSlot() const { return m_slot; }

Q_SIGNALS:
    void pageChanged();

private:
    void show();

    Choose m_choose;
    ContentArgs m_args;
    WidgetView m_view;
    QPointer<ContentSlot> m_slot;
};

ContentViewType widgetHostView(WidgetHost::Choose choose);

// Registers "widget": the full-screen widget of an assignment.
void registerWidgetViews();
