/*
 * Turns an SVG text into pixels with librsvg and cairo. The text is first parsed, stripped of
 * references that lead outside it and serialised again; librsvg gets that rewritten text, not the
 * caller's. A compiled picture keeps the librsvg handle behind a lock and paints straight into a
 * QImage's memory, and renderSvgImage runs the whole path for one image. Failures come back as an
 * empty or null result with the reason in `error`.
 */
#include "media/svgrender.h"

#include <cairo.h>
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <librsvg/rsvg.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <mutex>

#include "media/svgdocument.h"

// Owns one reference to the handle. Its full definition stays here, so users of the header need no
// GLib or cairo.
struct SvgPictureHandle {
    RsvgHandle *handle = nullptr;
    std::mutex lock; // one handle draws on one thread at a time
    ~SvgPictureHandle()
    {
        if (handle)
            g_object_unref(handle);
    }
};

namespace {

// Far beyond any screen; keeps a broken layout from asking for gigabytes.
constexpr int kMaxSide = 16384;

// For an image, "#a" goes and a data: URI stays; for a use or feImage both stay. A path such as
// "a.png" goes from all three.
bool keepsReference(const QString &element, const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return true;
    // A use (or a filter image) pointing at an element of the same document reads nothing outside it.
    return element != QLatin1String("image") && trimmed.startsWith(u'#');
}

void sanitizeNode(SvgNode &node)
{
    const QString local = node.localName();
    if (local == QLatin1String("image") || local == QLatin1String("use") || local == QLatin1String("feImage")) {
        std::erase_if(node.attributes, [&](const auto &attribute) {
            // Compared on the local part, so `href` and `xlink:href` are both tested; the element
            // itself stays, without its reference.
            return svgLocalName(attribute.first) == QLatin1String("href") && !keepsReference(local, attribute.second);
        });
    }
    for (const auto &child : node.children)
        if (child->isElement())
            sanitizeNode(*child);
}

// Takes the error over and frees it, so the caller must not touch it afterwards; null is allowed.
QString messageOf(GError *error)
{
    QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

QByteArray sanitizedSvg(const QByteArray &svg, QString *error)
{
    auto document = SvgDocument::parse(QString::fromUtf8(svg), error);
    if (!document)
        return {};
    sanitizeNode(*document->root);
    return document->serialize().toUtf8();
}

std::shared_ptr<SvgPicture> SvgPicture::compile(const QByteArray &svg, QString *error)
{
    const QByteArray safe = sanitizedSvg(svg, error);
    if (safe.isEmpty())
        return {};
    GError *failure = nullptr;
    // From memory and without a base location: the renderer then resolves no reference but data: URIs.
    RsvgHandle *handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(safe.constData()), gsize(safe.size()), &failure);
    if (!handle) {
        if (error)
            *error = messageOf(failure);
        return {};
    }
    std::shared_ptr<SvgPicture> picture(new SvgPicture);
    picture->m_handle = std::make_unique<SvgPictureHandle>();
    picture->m_handle->handle = handle;
    gdouble width = 0, height = 0;
    // Fails when width or height has no pixel value, as with percentages; a viewBox of "0 0 24 12"
    // then gives 24 x 12.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        picture->m_size = QSizeF(width, height);
    } else {
        gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
        RsvgLength w, h;
        RsvgRectangle viewBox;
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
        if (hasViewBox)
            picture->m_size = QSizeF(viewBox.width, viewBox.height);
    }
    // NaN or infinity would spread into the scale factors; the empty size instead sends
    // renderSvgImage to its viewport branch.
    if (!std::isfinite(picture->m_size.width()) || !std::isfinite(picture->m_size.height()))
        picture->m_size = QSizeF();
    return picture;
}

SvgPicture::~SvgPicture() = default;

bool SvgPicture::drawInto(QImage &target, const QTransform &transform, bool clipToViewBox, QString *error) const
{
    // A picture without a size has an empty viewport here and is refused; such a document needs
    // the overload with a viewport.
    return drawInto(target, transform, QRectF(QPointF(0, 0), m_size), clipToViewBox, error);
}

bool SvgPicture::drawInto(QImage &target, const QTransform &transform, const QRectF &viewport, bool clipToViewBox,
                          QString *error) const
{
    // This format has the layout of cairo's ARGB32, premultiplied 32-bit words, so both work on
    // the same bytes without conversion.
    if (target.isNull() || target.format() != QImage::Format_ARGB32_Premultiplied || viewport.isEmpty()) {
        if (error)
            *error = QStringLiteral("nothing to draw into");
        return false;
    }
    cairo_surface_t *surface = cairo_image_surface_create_for_data(target.bits(), CAIRO_FORMAT_ARGB32, target.width(),
                                                                   target.height(), int(target.bytesPerLine()));
    cairo_t *cr = cairo_create(surface);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(),
                      transform.dy());
    cairo_set_matrix(cr, &matrix);
    if (clipToViewBox) {
        // The matrix is already set, so this rectangle is in picture coordinates, not pixels.
        cairo_rectangle(cr, viewport.x(), viewport.y(), viewport.width(), viewport.height());
        cairo_clip(cr);
    }
    const RsvgRectangle box{viewport.x(), viewport.y(), viewport.width(), viewport.height()};
    GError *failure = nullptr;
    bool drawn = false;
    {
        std::lock_guard guard(m_handle->lock);
        drawn = rsvg_handle_render_document(m_handle->handle, cr, &box, &failure);
    }
    // Empty means success. Cairo keeps its first error in the context, so one status check covers
    // the earlier calls too.
    QString why;
    if (!drawn)
        why = messageOf(failure);
    else if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        why = QString::fromUtf8(cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

QImage renderSvgImage(const QByteArray &svg, const QSize &pixels, bool fill, QString *error)
{
    if (pixels.isEmpty() || pixels.width() > kMaxSide || pixels.height() > kMaxSide) {
        if (error)
            *error = QStringLiteral("unusable size %1x%2").arg(pixels.width()).arg(pixels.height());
        return {};
    }
    const auto picture = SvgPicture::compile(svg, error);
    if (!picture)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("out of memory");
        return {};
    }
    // QImage leaves new pixels uninitialised.
    image.fill(Qt::transparent);
    const QSizeF size = picture->size();
    bool drawn = false;
    if (size.isEmpty()) {
        // No declared size: the document lays itself out in the box.
        drawn = picture->drawInto(image, QTransform(), QRectF(QPointF(0, 0), QSizeF(pixels)), true, error);
    } else {
        // A 200 x 100 picture in a 300 x 300 box gives sx 1.5 and sy 3. Without fill both become
        // 1.5, and ty = (300 - 150) / 2 = 75 centres it.
        double sx = pixels.width() / size.width(), sy = pixels.height() / size.height(), tx = 0, ty = 0;
        if (!fill) {
            sx = sy = std::min(sx, sy);
            tx = (pixels.width() - size.width() * sx) / 2;
            ty = (pixels.height() - size.height() * sy) / 2;
        }
        drawn = picture->drawInto(image, QTransform(sx, 0, 0, sy, tx, ty), true, error);
    }
    return drawn ? image : QImage();
}
