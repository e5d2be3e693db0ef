#pragma once

#include <QQuickFramebufferObject>

#include <memory>

class MpvPlayerEngine;
struct MpvVideoLink;

// Shows the picture of its own rendering MpvPlayerEngine. The window must use the OpenGL
// graphics API; the renderer lives on the scene graph's thread and may outlive this item.
class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    MpvPlayerEngine *engine() const { return m_engine; }

    Renderer *createRenderer() const override;

private:
    MpvPlayerEngine *m_engine;
    std::shared_ptr<MpvVideoLink> m_link;
};
