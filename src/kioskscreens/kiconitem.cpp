/*
 * Turns built-in icon names, service icon texts, local files and web addresses into pictures at
 * device-pixel size, and paints one of them in an item. A changed property asks for a polish; the
 * polish picks one source, gets its picture and turns to the fallback icon on failure. Finished
 * pictures and fetched bodies sit in caches shared by the items of the process, which are plain
 * statics without a lock, so their use has to stay on one thread. A web picture still on its way
 * comes back as pending, and a stored callback polishes the item again when the download ends.
 */
#include "kioskscreens/kiconitem.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/uncaughterrors.h"
#include "kiosk/kioskenums.h"
#include "kiosk/kiosklog.h"
#include "kiosk/lucideiconset.h"
#include "media/svgrender.h"
#include "net/httpclient.h"

namespace kioskscreens {

namespace {

// Applies to a web picture's body and to the size of a local file alike.
constexpr qint64 kMaxDownload = 10 * 1024 * 1024;
// A decoded picture may take at most this many pixels before it is scaled to the icon.
constexpr qint64 kMaxDecodedPixels = 16 * 1024 * 1024;

int g_renders = 0;
HttpClient *g_client = nullptr;

QCache<QString, QImage> &pictures()
{
    // The cost of an entry is its size in bytes, so this is a limit of 32 MiB. A 1024 by 1024
    // picture at 4 bytes a pixel costs 4 MiB, and eight of them fill the cache.
    static QCache<QString, QImage> cache(32 * 1024 * 1024);
    return cache;
}

// One fetch of one address, shared by the items that want it. The waiters are called once when it
// ends, whether it succeeded or not.
struct Download {
    bool done = false;
    bool failed = false;
    bool svg = false;
    QByteArray bytes;
    std::vector<std::function<void()>> waiters;
};

QHash<QString, std::shared_ptr<Download>> &downloads()
{
    // A failed download keeps its entry too, so its address is not fetched again until the entry
    // is dropped.
    static QHash<QString, std::shared_ptr<Download>> all;
    return all;
}

HttpClient &client()
{
    // Made on first use and owned by the application object, unless a client has been set before.
    if (g_client == nullptr)
        g_client = new HttpClient(QCoreApplication::instance());
    return *g_client;
}

QString colourKey(const std::optional<QColor> &tint)
{
    // "-" cannot come out of a hexadecimal number, so untinted pictures have keys of their own.
    return tint ? QString::number(tint->rgba(), 16) : QStringLiteral("-");
}

void tintImage(QImage &image, const QColor &color)
{
    QPainter p(&image);
    // SourceIn keeps the alpha already in the picture and replaces its colours, so the shape stays
    // and takes one colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
}

QRectF fitted(const QSizeF &picture, const QSize &box)
{
    if (!(picture.width() > 0) || !(picture.height() > 0))
        return QRectF(QPointF(0, 0), QSizeF(box));
    // The smaller ratio keeps the whole picture inside: 200 by 100 in a 48 by 48 box gives a scale
    // of 0.24 and a size of 48 by 24, placed 12 down.
    const double s = std::min(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF size = picture * s;
    return QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

bool looksLikeSvg(const QUrl &url, const QByteArray &body, const QByteArray &contentType)
{
    // The query is cut off first, so that "icon.svg?v=2" still ends in ".svg".
    const QString path = url.toString().toLower().section(QLatin1Char('?'), 0, 0);
    if (path.endsWith(QLatin1String(".svg")) || contentType.toLower().contains("svg"))
        return true;
    return body.trimmed().startsWith('<');
}

// Both parameters are taken by value because they must outlive the wait: the coroutine keeps its
// own copies, and the shared pointer holds the download even if its map entry is erased meanwhile.
QCoro::Task<> fetch(QUrl url, std::shared_ptr<Download> download)
{
    HttpOptions options;
    options.maxBodyBytes = kMaxDownload;
    options.logTag = QStringLiteral("kiosk-image");
    const HttpResponse response = co_await client().get(url, options);
    // Set before the waiters run, so that a request they lead to finds the download finished.
    download->done = true;
    if (!response.ok) {
        download->failed = true;
        kiosk::logTo({}, QStringLiteral("❗ QMS kiosk: image not loaded: ") + httpErrorKindName(response.error), 1);
    } else {
        download->bytes = response.body;
        download->svg = looksLikeSvg(url, response.body, response.header("Content-Type"));
    }
    // Moved out first, so that the loop does not walk a list that a callback could add to.
    auto waiters = std::move(download->waiters);
    for (const auto &wake : waiters)
        wake();
}

} // namespace

QByteArray IconSource::strokeSvg(const QString &markup, double strokeWidth)
{
    // A width that is not finite becomes 2. A whole number gets a decimal part, so 2 is written
    // "2.0" while 1.5 stays as it is.
    QString width = QString::number(std::isfinite(strokeWidth) ? strokeWidth : 2.0, 'g', 12);
    if (!width.contains(QLatin1Char('.')))
        width += QStringLiteral(".0");
    return (QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
                           "fill=\"none\" stroke=\"currentColor\" stroke-width=\"") +
            width + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\">") + markup +
            QStringLiteral("</svg>"))
        .toUtf8();
}

IconPicture IconSource::stroke(const QString &markup, const QColor &color, double strokeWidth, const QSize &pixels)
{
    if (pixels.isEmpty())
        return {};
    // The markup goes in as a hash to keep the key short. The colour belongs to the key because
    // the cached picture is already tinted.
    const QString key =
        QStringLiteral("stroke|%1|%2|%3x%4|%5")
            .arg(QString::fromLatin1(QCryptographicHash::hash(markup.toUtf8(), QCryptographicHash::Sha1).toHex()))
            .arg(strokeWidth)
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(color.rgba(), 0, 16);
    if (const QImage *hit = pictures().object(key))
        return IconPicture{*hit, false, false};
    IconPicture picture = decode(strokeSvg(markup, strokeWidth), true, pixels, color);
    // The cache gets a QImage object of its own, as it may delete an entry at any insert; the
    // pixels are shared with the returned copy.
    if (!picture.failed)
        pictures().insert(key, new QImage(picture.image), int(picture.image.sizeInBytes()));
    return picture;
}

IconPicture IconSource::decode(const QByteArray &bytes, bool svg, const QSize &pixels,
                               const std::optional<QColor> &tint)
{
    if (pixels.isEmpty())
        return {};
    // Counts attempts to decode, failed ones included; a cache hit does not get here.
    ++g_renders;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (svg) {
        QString error;
        const auto picture = SvgPicture::compile(bytes, &error);
        if (!picture)
            return IconPicture{{}, true, false};
        const QRectF target = fitted(picture->size(), pixels);
        // An SVG without a size of its own is taken to be as large as the target, which makes the
        // scale 1 and avoids dividing by zero.
        const QSizeF own = picture->size().isEmpty() ? QSizeF(target.size()) : picture->size();
        QTransform transform;
        // Given in this order, a point is scaled first and then moved, so the offset stays in
        // target pixels.
        transform.translate(target.x(), target.y());
        transform.scale(target.width() / own.width(), target.height() / own.height());
        if (!picture->drawInto(image, transform, true, &error))
            return IconPicture{{}, true, false};
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Asks for the size before the pixels are decoded. A format that cannot tell its size
        // gives an invalid one and is refused below.
        const QSize declared = reader.size();
        // A small file may declare a huge picture: it is refused before anything is allocated.
        if (!declared.isValid() || qint64(declared.width()) * declared.height() > kMaxDecodedPixels)
            return IconPicture{{}, true, false};
        const QRectF target = fitted(QSizeF(declared), pixels);
        // The reader delivers the picture already reduced. At least one pixel is kept each way:
        // 1000 by 5 in a 48 by 48 box would otherwise round to a height of 0.
        reader.setScaledSize(
            QSize(std::max(1, int(std::lround(target.width()))), std::max(1, int(std::lround(target.height())))));
        const QImage decoded = reader.read();
        if (decoded.isNull())
            return IconPicture{{}, true, false};
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, decoded);
    }
    if (tint)
        tintImage(image, *tint);
    return IconPicture{image, false, false};
}

IconPicture IconSource::remote(const QUrl &url, const QSize &pixels, const std::optional<QColor> &tint,
                               const std::function<void()> &onReady)
{
    if (!HttpClient::isFetchableUrl(url))
        return IconPicture{{}, true, false};
    const QString address = url.toString();
    // Fetched bodies are kept for the pictures of other sizes, but not without end.
    if (downloads().size() > 64 && !downloads().contains(address)) {
        // Runs when a new address meets more than 64 entries. Finished downloads go, while running
        // ones stay so that later requests can still join them.
        for (auto it = downloads().begin(); it != downloads().end();)
            it = it.value()->done ? downloads().erase(it) : std::next(it);
    }
    // A reference into the map: assigning to it below is what stores the new download.
    std::shared_ptr<Download> &download = downloads()[address];
    if (!download) {
        download = std::make_shared<Download>();
        download->waiters.push_back(onReady);
        UncaughtErrors::runDetached(fetch(url, download));
        // A fetch that has already ended by now goes on to the decoding below and is not reported
        // as pending.
        if (!download->done)
            return IconPicture{{}, false, true};
    }
    if (!download->done) {
        download->waiters.push_back(onReady);
        return IconPicture{{}, false, true};
    }
    if (download->failed)
        return IconPicture{{}, true, false};
    // The size is part of the key, so one fetched body can serve pictures of several sizes.
    const QString key =
        QStringLiteral("remote|%1|%2x%3|%4").arg(address).arg(pixels.width()).arg(pixels.height()).arg(colourKey(tint));
    if (const QImage *hit = pictures().object(key))
        return IconPicture{*hit, false, false};
    IconPicture picture = decode(download->bytes, download->svg, pixels, tint);
    if (!picture.failed && !picture.image.isNull())
        pictures().insert(key, new QImage(picture.image), int(picture.image.sizeInBytes()));
    return picture;
}

IconPicture IconSource::local(const QString &path, const QSize &pixels, const std::optional<QColor> &tint)
{
    const QString key =
        QStringLiteral("local|%1|%2x%3|%4").arg(path).arg(pixels.width()).arg(pixels.height()).arg(colourKey(tint));
    // The key is made from the path, so a hit returns without opening the file.
    if (const QImage *hit = pictures().object(key))
        return IconPicture{*hit, false, false};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDownload) {
        kiosk::logTo({}, QStringLiteral("❗ QMS kiosk: image not loaded: ") + path, 1);
        return IconPicture{{}, true, false};
    }
    const QByteArray bytes = file.readAll();
    // For a local file the ending alone decides whether it is read as SVG.
    IconPicture picture = decode(bytes, path.toLower().endsWith(QLatin1String(".svg")), pixels, tint);
    if (!picture.failed && !picture.image.isNull())
        pictures().insert(key, new QImage(picture.image), int(picture.image.sizeInBytes()));
    return picture;
}

void IconSource::setHttpClient(HttpClient *client)
{
    // Just the pointer is kept, with no ownership taken, so the client must live as long as it is
    // in use. After a null pointer the next fetch makes a client of its own.
    g_client = client;
}

void IconSource::clearCaches()
{
    pictures().clear();
    // A fetch still running holds its download through the shared pointer and calls its waiters
    // when it ends.
    downloads().clear();
}

int IconSource::renders()
{
    return g_renders;
}

KIconItem::KIconItem(QQuickItem *parent) : KioskPaintedItem(parent) {}

// A changed value asks for a polish and not just a repaint, because the picture itself may have to
// be chosen or drawn again.
#define KICON_SETTER(name, member, type)                                                                               \
    void KIconItem::name(type value)                                                                                   \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        polish();                                                                                                      \
        Q_EMIT changed();                                                                                              \
    }

KICON_SETTER(setIcon, m_icon, const QString &)
KICON_SETTER(setServiceIcon, m_serviceIcon, const QString &)
KICON_SETTER(setSource, m_source, const QUrl &)
KICON_SETTER(setFallback, m_fallback, const QString &)
KICON_SETTER(setColor, m_color, const QColor &)
KICON_SETTER(setTinted, m_tinted, bool)
KICON_SETTER(setStroke, m_stroke, qreal)
KICON_SETTER(setMirror, m_mirror, bool)

#undef KICON_SETTER

void KIconItem::setRightToLeft(bool rtl)
{
    if (rtl == m_rtl)
        return;
    m_rtl = rtl;
    // Direction matters in paint alone, so the picture is kept and a repaint is enough.
    update();
    Q_EMIT changed();
}

IconPicture KIconItem::builtin(const QString &name, const QSize &pixels) const
{
    // The search stops at `layers`, so an icon placed after it in the enum would not be found.
    for (int i = 0; i <= int(kiosk::KioskIcon::layers); ++i) {
        const auto icon = kiosk::KioskIcon(i);
        if (kiosk::iconName(icon) == name)
            return IconSource::stroke(kiosk::iconMarkup(icon), m_color, m_stroke, pixels);
    }
    return IconPicture{{}, true, false};
}

void KIconItem::updatePolish()
{
    KioskPaintedItem::updatePolish();
    refresh();
}

void KIconItem::refresh()
{
    const double scale = deviceScale();
    // Rounded up to whole device pixels: a width of 15 at a scale of 1.5 is 22.5 and gives 23. The
    // clamp bounds the memory one picture can take.
    const QSize pixels(int(std::ceil(std::clamp(width() * scale, 0.0, 4096.0))),
                       int(std::ceil(std::clamp(height() * scale, 0.0, 4096.0))));
    // Each refresh makes the callbacks of earlier ones stale: a download asked for under a former
    // source no longer polishes the item. The QPointer covers an item destroyed in the meantime.
    const quint64 generation = ++m_generation;
    QPointer<KIconItem> self(this);
    auto wake = [self, generation] {
        if (self && self->m_generation == generation)
            self->polish();
    };
    const std::optional<QColor> tint = m_tinted ? std::optional<QColor>(m_color) : std::nullopt;
    IconPicture picture;
    // The first source that is set wins: a local file, another address, the service icon, then the
    // built-in name. The others are not tried when it fails; the fallback icon is.
    if (m_source.isLocalFile()) {
        picture = IconSource::local(m_source.toLocalFile(), pixels, tint);
    } else if (!m_source.isEmpty()) {
        picture = IconSource::remote(m_source, pixels, tint, wake);
    } else if (!m_serviceIcon.trimmed().isEmpty()) {
        const QString text = m_serviceIcon.trimmed();
        if (kiosk::LucideIconSet::isLucideName(text)) {
            // Service icons are drawn with a stroke of 2, whatever stroke the item has.
            if (const auto markup = kiosk::LucideIconSet::paths(text))
                picture = IconSource::stroke(*markup, m_color, 2, pixels);
            else
                picture.failed = true;
        } else if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
            picture = IconSource::remote(QUrl(text), pixels, tint, wake);
        } else {
            picture.failed = true;
        }
    } else if (!m_icon.isEmpty()) {
        picture = builtin(m_icon, pixels);
    } else {
        picture.failed = true;
    }
    // Pending is not failed, so the item stays empty and not ready during a download, and the
    // fallback appears once the download has failed.
    const bool fallback = picture.failed;
    if (fallback)
        picture = m_fallback.isEmpty() ? IconPicture{} : builtin(m_fallback, pixels);
    m_picture = picture.image;
    const bool ready = !picture.pending;
    // The signal tells of a change in these two states; a new picture in the same state just
    // repaints.
    if (fallback != m_showingFallback || ready != m_ready) {
        m_showingFallback = fallback;
        m_ready = ready;
        Q_EMIT pictureChanged();
    }
    update();
}

void KIconItem::paint(QPainter *painter)
{
    if (m_picture.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mirror && m_rtl) {
        // Moving to the right edge before flipping keeps the picture inside the item: at a width
        // of 20, x = 5 lands on 15.
        painter->translate(width(), 0);
        painter->scale(-1, 1);
    }
    painter->drawImage(boundingRect(), m_picture);
}

KIconItem *strokedIcon(QQuickItem *parent, const QString &name, double size, const QColor &color, double stroke,
                       bool rtl)
{
    auto *item = new KIconItem(parent);
    // The name has to be one that builtin() finds, since this function sets no fallback.
    item->setIcon(name);
    item->setColor(color);
    item->setStroke(stroke);
    item->setRightToLeft(rtl);
    item->setSize(QSizeF(size, size));
    return item;
}

} // namespace kioskscreens
