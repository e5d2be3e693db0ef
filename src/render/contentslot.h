#pragma once

#include "render/contentview.h"
#include "render/croppedwidget.h"

#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ClockTimer;
class QQmlComponent;
struct DispatchedView;

using ContentCreate = std::function<QObject *()>;
using ContentUpdate = std::function<void(QObject *)>;

// Where one content view lives, full size. A view is shown under a key: the same key again only updates
// the running view; a new key builds a new one, and the old one stays on screen until the new one's
// controller is `ready` (its first picture is there), so a change never flashes an empty frame.
class ContentSlot : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentKey READ currentKey NOTIFY currentChanged)
public:
    explicit ContentSlot(QQuickItem *parent = nullptr);
    ~ContentSlot() override;

    // The registered view of the type, or the neutral placeholder naming it.
    void show(const QString &key, const QString &type, const ContentArgs &args);
    void show(const QString &key, const ContentViewType &view, const ContentArgs &args, bool cropped = false);
    void show(const QString &key, const QUrl &component, const ContentCreate &create, const ContentUpdate &update = {},
              bool cropped = false);
    // The dispatcher's choice for the screen: its view under its key, in the full crop where it asks for one.
    void show(const DispatchedView &dispatched, const ContentArgs &args);
    void clear();

    QString currentKey() const { return m_current.key; }
    QObject *currentController() const { return m_current.controller; }
    QQuickItem *currentItem() const { return m_current.item; }
    // The full crop around the current view; none when it is shown bare.
    CroppedWidget *currentCrop() const { return m_current.crop; }
    // The newest view while it prepares its first picture behind the current one.
    QObject *pendingController() const { return m_pending.controller; }

    // How long a new view may take to become ready before it replaces the old one anyway.
    static constexpr int kReadyWaitMs = 3000;

Q_SIGNALS:
    void currentChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private Q_SLOTS:
    void onPendingReadyChanged();

private:
    struct Entry {
        QString key;
        QPointer<QObject> controller;
        QPointer<QQuickItem> item;
        QPointer<CroppedWidget> crop;
        QQuickItem *outer() const { return crop ? crop.data() : item.data(); }
    };
    QQmlComponent *componentFor(const QUrl &url);
    void promotePending();
    static void release(Entry &entry);
    static bool isReady(const QObject *controller);

    Entry m_current;
    Entry m_pending;
    QHash<QUrl, QQmlComponent *> m_components;
    ClockTimer *m_readyTimer = nullptr;
};
