#include "media/mpvvideoitem.h"

#include <QMatrix4x4>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGSimpleTextureNode>
#include <QtQuick/qsgtexture_platform.h>

#include <cmath>
#include <mutex>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include "base/rendercounters.h"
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

} // namespace

// mpv's render context and the texture of the fallback path, on the scene graph's thread. The
// nodes that show the picture share it; the last of them goes with the GL context current, so
// the render context is freed where it was made, before the handle.
class MpvGl : public QObject {
public:
    MpvGl(std::shared_ptr<mpv_handle> mpv, std::shared_ptr<MpvVideoLink> link, QQuickWindow *window)
        : m_mpv(std::move(mpv)), m_link(std::move(link)), m_window(window)
    {
        connect(window, &QQuickWindow::beforeRendering, this, &MpvGl::beforeRendering, Qt::DirectConnection);
    }
    ~MpvGl() override
    {
        if (m_context)
            mpv_render_context_free(m_context);
    }

    QQuickWindow *window() const { return m_window; }

    // The fallback path, while synchronising: the texture mpv draws into before the next frame.
    QOpenGLFramebufferObject *fbo(const QSize &size)
    {
        if (!m_fbo || m_fbo->size() != size)
            m_fbo = std::make_unique<QOpenGLFramebufferObject>(size);
        m_fboPending = true;
        return m_fbo.get();
    }
    void dropFbo()
    {
        m_fbo.reset();
        m_fboPending = false;
    }

    // The direct path, inside the scene's pass: into the frame being drawn.
    void drawInto(GLuint target, int width, int height, bool flip)
    {
        if (m_context)
            draw(target, width, height, flip);
    }

private:
    void beforeRendering()
    {
        if (m_context && !m_fboPending)
            return;
        if (!m_mpv)
            return;
        m_window->beginExternalCommands();
        if (m_context || createContext()) {
            if (m_fboPending && m_fbo) {
                // mpv draws with OpenGL's origin at the bottom, as the node's texture expects: no flip.
                draw(m_fbo->handle(), m_fbo->width(), m_fbo->height(), false);
                QQuickOpenGLUtils::resetOpenGLState();
            }
        }
        m_fboPending = false;
        m_window->endExternalCommands();
    }

    void draw(GLuint target, int width, int height, bool flip)
    {
        const uint64_t flags = mpv_render_context_update(m_context);
        mpv_opengl_fbo fbo{static_cast<int>(target), width, height, 0};
        int flipY = flip ? 1 : 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_context, params);
        if (flags & MPV_RENDER_UPDATE_FRAME) {
            rendercounters::add(rendercounters::Counter::videoFrames);
            m_link->post(&MpvPlayerEngine::frameRendered);
        }
    }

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
    QQuickWindow *m_window;
    mpv_render_context *m_context = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    bool m_fboPending = false;
};

namespace {

// The fallback: the texture mpv drew, shown like any other item's picture.
class MpvTextureNode : public QSGSimpleTextureNode {
public:
    explicit MpvTextureNode(std::shared_ptr<MpvGl> gl) : m_gl(std::move(gl))
    {
        setOwnsTexture(true);
        setFiltering(QSGTexture::Linear);
    }

    void sync(QQuickWindow *window, const QRectF &rect)
    {
        const QSize size = (rect.size() * window->effectiveDevicePixelRatio()).toSize().expandedTo(QSize(1, 1));
        QOpenGLFramebufferObject *fbo = m_gl->fbo(size);
        if (fbo->texture() != m_textureId || size != m_textureSize) {
            m_textureId = fbo->texture();
            m_textureSize = size;
            setTexture(QNativeInterface::QSGOpenGLTexture::fromNative(m_textureId, window, size));
        }
        setRect(rect);
        markDirty(QSGNode::DirtyMaterial);
    }

private:
    std::shared_ptr<MpvGl> m_gl;
    GLuint m_textureId = 0;
    QSize m_textureSize;
};

// The direct path: mpv draws the whole frame at the item's place in the scene, so whatever lies
// above the item still draws over the picture and whatever lies below is simply covered.
class MpvDirectNode : public QSGRenderNode {
public:
    explicit MpvDirectNode(std::shared_ptr<MpvGl> gl) : m_gl(std::move(gl)) {}

    void setSize(const QSizeF &size, qreal pixelRatio)
    {
        m_size = size;
        m_pixels = (size * pixelRatio).toSize();
    }

    StateFlags changedStates() const override
    {
        return DepthState | StencilState | ScissorState | ColorState | BlendState | CullState | ViewportState |
               RenderTargetState;
    }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    QRectF rect() const override { return {QPointF(0, 0), m_size}; }

    void render(const RenderState *state) override
    {
        // The item was found to cover the window upright; the frame this draws into must be
        // the window's size too (a grab of some smaller item would not be), or mpv's whole-frame
        // picture would land wrong. (matrix() is not to be trusted here on Qt 6.4.)
        const QMatrix4x4 &projection = *state->projectionMatrix();
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-3; };
        const bool whole = projection(0, 0) > 0 && near(2 / projection(0, 0), m_size.width()) &&
                           projection(1, 1) != 0 && near(2 / std::abs(projection(1, 1)), m_size.height()) &&
                           near(projection(0, 3), -1) && near(std::abs(projection(1, 3)), 1);
        if (!whole || inheritedOpacity() < 0.999)
            return;
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        GLint target = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
        // mpv sets only the state it wants changed: the scene's blending, depth test and scissor
        // would still apply to its picture, and a blended whole-frame pass costs several times
        // an opaque one in software GL.
        QQuickOpenGLUtils::resetOpenGLState();
        // The window's frame has its rows bottom up: flip. A layer's texture is drawn top down.
        m_gl->drawInto(static_cast<GLuint>(target), m_pixels.width(), m_pixels.height(), projection(1, 1) < 0);
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    std::shared_ptr<MpvGl> m_gl;
    QSizeF m_size;
    QSize m_pixels;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickItem(parent), m_engine(new MpvPlayerEngine(MpvPlayerEngine::Output::Render, this)),
      m_link(std::make_shared<MpvVideoLink>())
{
    setFlag(ItemHasContents);
    m_link->item = this;
    m_link->engine = m_engine;
    // Made with a parent already in a window, the scene change went by before this class was built.
    watch(window());
    // The render context is made before the first frame; ask for one right away.
    update();
}

MpvVideoItem::~MpvVideoItem()
{
    std::lock_guard lock(m_link->mutex);
    m_link->item = nullptr;
    m_link->engine = nullptr;
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void MpvVideoItem::watch(QQuickWindow *window)
{
    disconnect(m_frameWatch);
    // Emitted before every frame's synchronisation: a fade, turn or move of any parent is seen
    // before the frame that shows it.
    if (window)
        m_frameWatch = connect(window, &QQuickWindow::afterAnimating, this, &MpvVideoItem::checkDirect);
    checkDirect();
}

bool MpvVideoItem::coversWindow() const
{
    const QQuickWindow *w = window();
    if (!w || !isVisible() || width() <= 0 || height() <= 0)
        return false;
    const QRectF frame(0, 0, w->width(), w->height());
    for (const QQuickItem *item = this; item; item = item->parentItem()) {
        if (item->opacity() < 0.999)
            return false;
        if (item != this && item->clip() && !item->mapRectToScene(item->clipRect()).contains(frame))
            return false;
    }
    // Its four corners on the window's: no turn, mirror or perspective.
    const auto at = [&](double x, double y, double wantX, double wantY) {
        const QPointF p = mapToScene(QPointF(x, y));
        return std::abs(p.x() - wantX) < 0.5 && std::abs(p.y() - wantY) < 0.5;
    };
    return at(0, 0, 0, 0) && at(width(), 0, frame.width(), 0) && at(0, height(), 0, frame.height()) &&
           at(width(), height(), frame.width(), frame.height());
}

void MpvVideoItem::checkDirect()
{
    const bool direct = coversWindow();
    if (direct == m_direct)
        return;
    m_direct = direct;
    update();
    Q_EMIT directChanged();
}

QSGNode *MpvVideoItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *w = window();
    std::shared_ptr<MpvGl> gl = m_gl.lock();
    if (!gl || gl->window() != w) {
        delete oldNode;
        oldNode = nullptr;
        std::shared_ptr<mpv_handle> handle = m_engine->handle();
        if (!handle || !w)
            return nullptr;
        gl = std::make_shared<MpvGl>(std::move(handle), m_link, w);
        m_gl = gl;
    }
    // Decided again here: a grab draws a frame without the check before it.
    if (coversWindow()) {
        auto *node =
            oldNode && oldNode->type() == QSGNode::RenderNodeType ? static_cast<MpvDirectNode *>(oldNode) : nullptr;
        if (!node) {
            delete oldNode;
            node = new MpvDirectNode(gl);
            gl->dropFbo();
        }
        node->setSize(size(), w->effectiveDevicePixelRatio());
        // A new video frame changes no node; without this the scene would not be drawn again.
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    auto *node =
        oldNode && oldNode->type() == QSGNode::GeometryNodeType ? static_cast<MpvTextureNode *>(oldNode) : nullptr;
    if (!node) {
        delete oldNode;
        node = new MpvTextureNode(gl);
    }
    node->sync(w, boundingRect());
    return node;
}
