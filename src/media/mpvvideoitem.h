#pragma once

#include <QQuickItem>

#include <memory>

class MpvPlayerEngine;
class MpvGl;
struct MpvVideoLink;

// Shows the picture of its own rendering MpvPlayerEngine. The window must use the OpenGL
// graphics API. While the item covers the whole window upright and opaque, mpv draws straight
// into the window's frame at the item's place in the scene (one full-screen pass); otherwise it
// draws into a texture that the scene then shows transformed, faded or clipped like any item.
class MpvVideoItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool direct READ isDirect NOTIFY directChanged)
public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    MpvPlayerEngine *engine() const { return m_engine; }
    // Whether the picture is drawn straight into the window rather than through a texture.
    bool isDirect() const { return m_direct; }

Q_SIGNALS:
    void directChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watch(QQuickWindow *window);
    bool coversWindow() const;
    void checkDirect();

    MpvPlayerEngine *m_engine;
    std::shared_ptr<MpvVideoLink> m_link;
    // Touched only while the scene graph synchronises (the GUI thread waits meanwhile).
    std::weak_ptr<MpvGl> m_gl;
    bool m_direct = false;
    QMetaObject::Connection m_frameWatch;
};
