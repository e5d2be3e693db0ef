#pragma once

#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Shows an SVG text at device pixels: stretched to the box ("fill") or fitted inside it ("contain").
// Texts with Gaussian-blur filters go through BlurAwareSvg. The picture is drawn once per text, pixel
// size and fit (and shared with other views through a small cache), never per frame.
class SvgView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString svg READ svg WRITE setSvg NOTIFY svgChanged FINAL)
    Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY fitChanged FINAL)
    // The text could not be drawn: the view shows nothing.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged FINAL)

public:
    explicit SvgView(QQuickItem *parent = nullptr);

    QString svg() const { return m_svg; }
    void setSvg(const QString &svg);
    QString fit() const { return m_fit; }
    void setFit(const QString &fit);
    bool failed() const { return m_failed; }

    // What the view draws for the text at these pixels; null when nothing can be drawn.
    static QImage composeImage(const QString &svg, const QSize &pixels, bool fill, QString *error = nullptr);
    static void clearImageCache();

signals:
    void svgChanged();
    void fitChanged();
    void failedChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QSize devicePixels() const;
    void setFailed(bool failed);

    QString m_svg;
    QString m_fit = QStringLiteral("contain");
    bool m_failed = false;

    // What the image was drawn for; a new image only when one of them changes.
    QString m_drawnSvg;
    QSize m_drawnPixels;
    bool m_drawnFill = false;
    bool m_drawnOnce = false;
    QImage m_image;
    bool m_imageChanged = false;
};
