#include "media/mpvvideoitem.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QQuickOpenGLUtils>

#include <mutex>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include "media/mpvplayerengine.h"

// What mpv's and the render thread's callbacks may reach. The item clears it before it goes, so
// a callback never posts to a deleted object.
struct MpvVideoLink {
    std::mutex mutex;
    MpvVideoItem *item = nullptr;
    MpvPlayerEngine *engine = nullptr;

    void post(void (MpvPlayerEngine::*call)())
    {
        std::lock_guard lock(mutex);
        if (engine)
            QMetaObject::invokeMethod(engine, call, Qt::QueuedConnection);
    }
    void requestUpdate()
    {
        std::lock_guard lock(mutex);
        if (item)
            QMetaObject::invokeMethod(item, &QQuickItem::update, Qt::QueuedConnection);
    }
};

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    MpvRenderer(std::shared_ptr<mpv_handle> mpv, std::shared_ptr<MpvVideoLink> link)
        : m_mpv(std::move(mpv)), m_link(std::move(link))
    {
    }

    ~MpvRenderer() override
    {
        // The scene graph deletes the renderer with its context current; the handle is released
        // only after this, so the render context always goes first.
        if (m_context)
            mpv_render_context_free(m_context);
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        return new QOpenGLFramebufferObject(size);
    }

    void render() override
    {
        if (!m_mpv)
            return;
        if (!m_context && !createContext())
            return;
        const uint64_t flags = mpv_render_context_update(m_context);
        QOpenGLFramebufferObject *target = framebufferObject();
        mpv_opengl_fbo fbo{static_cast<int>(target->handle()), target->width(), target->height(), 0};
        // mpv draws with OpenGL's origin at the bottom, as the item's texture expects: no flip.
        int flip = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo}, {MPV_RENDER_PARAM_FLIP_Y, &flip}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_context, params);
        QQuickOpenGLUtils::resetOpenGLState();
        if (flags & MPV_RENDER_UPDATE_FRAME)
            m_link->post(&MpvPlayerEngine::frameRendered);
    }

private:
    bool createContext()
    {
        mpv_opengl_init_params gl{procAddress, nullptr};
        char api[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&m_context, m_mpv.get(), params) < 0) {
            m_context = nullptr;
            m_mpv.reset();
            return false;
        }
        mpv_render_context_set_update_callback(
            m_context, [](void *link) { static_cast<MpvVideoLink *>(link)->requestUpdate(); }, m_link.get());
        m_link->post(&MpvPlayerEngine::renderContextReady);
        return true;
    }

    std::shared_ptr<mpv_handle> m_mpv;
    std::shared_ptr<MpvVideoLink> m_link;
    mpv_render_context *m_context = nullptr;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_engine(new MpvPlayerEngine(MpvPlayerEngine::Output::Render, this)),
      m_link(std::make_shared<MpvVideoLink>())
{
    m_link->item = this;
    m_link->engine = m_engine;
    // The render context is made on the first render; ask for one right away.
    update();
}

MpvVideoItem::~MpvVideoItem()
{
    std::lock_guard lock(m_link->mutex);
    m_link->item = nullptr;
    m_link->engine = nullptr;
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    return new MpvRenderer(m_engine->handle(), m_link);
}
