#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the view draws for one text, pixel size and fit; a null image when nothing can be drawn.
struct SvgComposedImage {
    QImage image;
    QString error;
};

// Shows an SVG text at device pixels: stretched to the box ("fill") or fitted inside it ("contain").
// Texts with Gaussian-blur filters go through BlurAwareSvg. The picture is drawn once per text, pixel
// size and fit, off the GUI thread, and shared with other views through a small cache; never per frame.
class SvgView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString svg READ svg WRITE setSvg NOTIFY svgChanged FINAL)
    Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY fitChanged FINAL)
    // The picture of the current text is shown, or it could not be drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    // The text could not be drawn: the view shows nothing.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged FINAL)

public:
    explicit SvgView(QQuickItem *parent = nullptr);

    QString svg() const { return m_svg; }
    void setSvg(const QString &svg);
    QString fit() const { return m_fit; }
    void setFit(const QString &fit);
    bool ready() const { return m_ready; }
    bool failed() const { return m_failed; }

    // The cached (or started) drawing of the text at these pixels. Call on the GUI thread.
    static QFuture<SvgComposedImage> compose(const QString &svg, const QSize &pixels, bool fill);
    static void clearImageCache();

signals:
    void svgChanged();
    void fitChanged();
    void readyChanged();
    void failedChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QSize devicePixels() const;
    void show(const SvgComposedImage &composed);
    void setReady(bool ready);
    void setFailed(bool failed);

    QString m_svg;
    QString m_fit = QStringLiteral("contain");
    bool m_ready = false;
    bool m_failed = false;

    // What the image is wanted for; a new drawing only when one of them changes.
    QString m_wantedSvg;
    QSize m_wantedPixels;
    bool m_wantedFill = false;
    bool m_wantedOnce = false;
    QFutureWatcher<SvgComposedImage> m_watcher;
    QImage m_image;
    bool m_imageChanged = false;
};
