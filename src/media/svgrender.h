#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>

// Draws an SVG text into an image of the given pixels: stretched to the box (fill) or scaled to fit
// inside it and centred. A null image and the error when the text cannot be drawn.
QImage renderSvgImage(const QByteArray &svg, const QSize &pixels, bool fill, QString *error);

// The text as it is handed to the renderer: only data: URIs stay in the references of images (and
// in-document references besides them in uses), so nothing local or remote is ever read. Empty and
// the error when the text is refused.
QByteArray sanitizedSvg(const QByteArray &svg, QString *error);

struct SvgPictureHandle;

// One compiled SVG text, drawn any number of times at any scale, from any thread.
class SvgPicture {
public:
    // The picture is refused (null) when the text is refused or does not parse.
    static std::shared_ptr<SvgPicture> compile(const QByteArray &svg, QString *error);
    ~SvgPicture();

    // The size the document declares (width and height, else its viewBox); empty when it has none.
    QSizeF size() const { return m_size; }

    // Draws over the image: picture coordinates through `transform` (a scale and a translation). Clipped
    // to the picture's own rectangle when `clipToViewBox`, else shapes beyond it draw too.
    bool drawInto(QImage &target, const QTransform &transform, bool clipToViewBox, QString *error) const;
    // The same with the document laid out in `viewport` (picture coordinates) instead of its own size.
    bool drawInto(QImage &target, const QTransform &transform, const QRectF &viewport, bool clipToViewBox,
                  QString *error) const;

private:
    SvgPicture() = default;
    std::unique_ptr<SvgPictureHandle> m_handle;
    QSizeF m_size;
};
