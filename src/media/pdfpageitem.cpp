/*
 * Shows one page picture through a scene graph image node. A new controller or page, or the
 * controller's own signal for this page, leads to refresh(), which picks the picture and marks it
 * dirty. The update() it asks for brings updatePaintNode(), which turns a dirty picture into a
 * texture and places it in the box.
 */
#include "media/pdfpageitem.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include "media/pdfpageloader.h"
#include "media/pdfpageswidget.h"

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void PdfPageItem::setController(PdfPagesWidget *controller)
{
    if (controller == m_controller)
        return;
    // Without this the former controller's signals would keep calling refresh() here.
    disconnect(m_connection);
    m_controller = controller;
    if (controller) {
        m_connection = connect(controller, &PdfPagesWidget::pageImageChanged, this, [this](int page) {
            if (page == m_page)
                refresh();
        });
    }
    refresh();
    Q_EMIT controllerChanged();
}

void PdfPageItem::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    refresh();
    Q_EMIT pageChanged();
}

void PdfPageItem::setStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    update();
    Q_EMIT stretchChanged();
}

void PdfPageItem::refresh()
{
    const PdfPageLoader *loader = m_controller ? &m_controller->loader() : nullptr;
    QImage next = loader ? loader->image(m_page) : QImage();
    // Still decoding: the picture drawn before stays until the new one is there.
    if (next.isNull() && loader && loader->pending(m_page) && !m_image.isNull())
        return;
    // Copies of one QImage share a cache key, so an unchanged picture causes no repaint and no new
    // texture.
    if (next.cacheKey() == m_image.cacheKey() && next.isNull() == m_image.isNull())
        return;
    m_image = next;
    m_imageDirty = true;
    update();
}

void PdfPageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

QSGNode *PdfPageItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    QRectF target;
    if (!m_image.isNull() && !size().isEmpty()) {
        if (m_stretch) {
            target = QRectF(QPointF(0, 0), size());
        } else {
            // Centred in the spare room: a 600x800 picture in a 300x300 box becomes 225x300,
            // starting at x 37.5.
            const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
            target = QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        }
    }
    if (target.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when it gets another one or is deleted.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even when the picture itself did not change.
        m_imageDirty = true;
    }
    if (m_imageDirty) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageDirty = false;
    }
    node->setRect(target);
    node->setSourceRect(QRectF(QPointF(0, 0), m_image.size()));
    return node;
}
