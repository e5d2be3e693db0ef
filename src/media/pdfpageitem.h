#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "media/pdfpageswidget.h"

// One page of a document as its view decoded it, drawn over the whole box or whole inside it.
// While the page's picture is still decoding the item keeps what it drew before, so a page that
// turns or a source that moves to its local copy never shows an empty frame; a page the view no
// longer holds is let go.
class PdfPageItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PdfPagesWidget *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool stretch READ stretch WRITE setStretch NOTIFY stretchChanged)
public:
    explicit PdfPageItem(QQuickItem *parent = nullptr);

    PdfPagesWidget *controller() const { return m_controller; }
    void setController(PdfPagesWidget *controller);
    int page() const { return m_page; }
    void setPage(int page);
    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);

    // What the item draws now (for tests).
    QImage image() const { return m_image; }

Q_SIGNALS:
    void controllerChanged();
    void pageChanged();
    void stretchChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void refresh();

    QPointer<PdfPagesWidget> m_controller;
    QMetaObject::Connection m_connection;
    int m_page = -1;
    bool m_stretch = false;
    QImage m_image;
    bool m_imageDirty = false;
};
