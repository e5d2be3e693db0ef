/*
 * Loads, decodes and draws one still picture. ImageView takes a location; load sends a web address
 * through fetch and a file path straight to decodeInBackground, where a fetched picture ends up
 * too, and the decoding runs on a pool thread. The result goes to showPicture or showFallback.
 * m_generation ties a load to the setLocation call that began it, so an overtaken load changes
 * nothing. PictureItem is the drawing side: its setters only ask for a repaint, and
 * updatePaintNode later turns the image into a texture and places it.
 */
#include "render/imageview.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <memory>

#include "base/appfunctions.h"
#include "base/rendercounters.h"
#include "base/uncaughterrors.h"
#include "core/appsettings.h"

namespace {

QString &fallbackPathSetting()
{
    static QString path;
    return path;
}

} // namespace

PictureItem::PictureItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void PictureItem::setImage(const QImage &image)
{
    // Copies of a QImage share a cache key until one of them is changed, so this spots an
    // unchanged picture without comparing pixels and saves a texture upload.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_imageDirty = true;
    update();
    Q_EMIT imageChanged();
}

void PictureItem::setStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    update();
    Q_EMIT layoutChanged();
}

void PictureItem::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    update();
    Q_EMIT layoutChanged();
}

// A 400x200 picture in a 200x200 box scales to 200x100: centred it lands at (0, 50), with
// AlignBottom at (0, 100), and with stretch it fills the box. An empty picture or box gives an
// empty rectangle, which updatePaintNode takes as nothing to draw.
QRectF PictureItem::placement(const QSizeF &picture, const QSizeF &box, bool stretch, Qt::Alignment alignment)
{
    if (picture.isEmpty() || box.isEmpty())
        return {};
    if (stretch)
        return {QPointF(0, 0), box};
    const QSizeF size = picture.scaled(box, Qt::KeepAspectRatio);
    qreal x = (box.width() - size.width()) / 2;
    if (alignment & Qt::AlignLeft)
        x = 0;
    else if (alignment & Qt::AlignRight)
        x = box.width() - size.width();
    qreal y = (box.height() - size.height()) / 2;
    if (alignment & Qt::AlignTop)
        y = 0;
    else if (alignment & Qt::AlignBottom)
        y = box.height() - size.height();
    return {QPointF(x, y), size};
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

// Qt Quick blocks the GUI thread during this call when it renders on another thread, so the
// members can be read without a lock. The returned node takes the place of `old`; when nullptr is
// returned, the old node has to be deleted here.
QSGNode *PictureItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    const QRectF target = placement(m_image.size(), size(), m_stretch, m_alignment);
    if (m_image.isNull() || target.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even if this image was uploaded to an earlier node.
        m_imageDirty = true;
    }
    if (m_imageDirty) {
        // The old texture goes with the node's ownership once the new one is set.
        rendercounters::add(rendercounters::Counter::pictureUploads);
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageDirty = false;
    }
    node->setRect(target);
    node->setSourceRect(QRectF(QPointF(0, 0), m_image.size()));
    return node;
}

ImageView::ImageView(const QString &location, QObject *parent) : ImageView(location, ErrorLog{}, parent) {}

ImageView::ImageView(const QString &location, ErrorLog errorLog, QObject *parent)
    : QObject(parent), m_errorLog(std::move(errorLog))
{
    // The fit follows the setting while the view lives.
    connect(&AppSettings::instance(), &AppSettings::contentFitChanged, this, [this] { Q_EMIT layoutChanged(); });
    // m_generation is still 0 here, so even an empty location passes the repeat check in
    // setLocation and brings up the fallback.
    setLocation(location);
}

ImageView *ImageView::fallbackPicture(QObject *parent)
{
    return new ImageView(QString(), parent);
}

QUrl ImageView::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/ImageView.qml"));
}

QString ImageView::fallbackPicturePath()
{
    const QString &set = fallbackPathSetting();
    if (!set.isEmpty())
        return set;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images/Vector.png"));
}

void ImageView::setFallbackPicturePath(const QString &path)
{
    fallbackPathSetting() = path;
}

bool ImageView::stretch() const
{
    return !m_showsFallback && AppSettings::instance().contentFit() == QLatin1String("stretch");
}

Qt::Alignment ImageView::alignment() const
{
    return m_showsFallback ? (Qt::AlignRight | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter);
}

void ImageView::setLocation(const QString &location)
{
    if (m_generation > 0 && location == m_location)
        return;
    m_location = location;
    // Raised for an empty location too, so that a load still running can't later replace the
    // fallback.
    const int generation = ++m_generation;
    if (location.isEmpty()) {
        showFallback();
        return;
    }
    UncaughtErrors::runDetached(load(generation, location));
}

QCoro::Task<> ImageView::load(int generation, QString location)
{
    const QPointer<ImageView> self(this);
    const bool fromNetwork = location.startsWith(QLatin1String("http"));
    Decoded decoded;
    if (fromNetwork) {
        decoded = co_await fetch(location);
    } else {
        const QString path = location.startsWith(QLatin1String("file:")) ? QUrl(location).toLocalFile() : location;
        decoded = co_await decodeInBackground(QByteArray(), path);
    }
    // Setting A and then B gives generations 1 and 2: if A finishes last, 1 no longer equals 2 and
    // its picture is dropped. `self` comes first, as the view may be gone after the wait.
    if (!self || generation != m_generation)
        co_return;
    if (!decoded.image.isNull()) {
        showPicture(decoded.image, false);
        co_return;
    }
    safePrint((fromNetwork ? m_errorLog.network : m_errorLog.local) + decoded.error, m_errorLog.level);
    showFallback();
}

QCoro::Task<ImageView::Decoded> ImageView::fetch(QString address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // Only the web's own schemes leave the player; anything else that merely starts with "http" is refused.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return Decoded{{}, QStringLiteral("not an http or https address: ") + address};
    QNetworkRequest request(url);
    // Counts the time without any bytes moving, not the whole transfer, so a slow but steady
    // download goes on past 30 seconds.
    request.setTransferTimeout(kTransferTimeoutMs);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network()->get(request), [](QNetworkReply *r) {
            // The handlers below hold a reference to tooLarge, which lives in this coroutine's
            // frame. They are cut off here because the reply outlives that frame until the event
            // loop deletes it.
            QObject::disconnect(r, &QNetworkReply::downloadProgress, nullptr, nullptr);
            QObject::disconnect(r, &QNetworkReply::metaDataChanged, nullptr, nullptr);
            r->deleteLater();
        });
    QNetworkReply *raw = reply.get();
    bool tooLarge = false;
    // Covers a server that announces no size: total is then -1, and the received bytes are what
    // reaches the cap.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge](qint64 received, qint64 total) {
        if (received > kMaxPictureBytes || total > kMaxPictureBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    // An announced size above the cap ends the transfer before any of the body.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &tooLarge] {
        bool known = false;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > kMaxPictureBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    // A reply that has already finished won't emit the signal again, and waiting for it would
    // never end.
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    // Tested before the reply's own error, since abort() leaves a cancellation error that would
    // hide the real cause.
    if (tooLarge)
        co_return Decoded{{}, QStringLiteral("picture larger than %1 bytes").arg(kMaxPictureBytes)};
    if (raw->error() != QNetworkReply::NoError)
        co_return Decoded{{}, raw->errorString()};
    co_return co_await decodeInBackground(raw->readAll(), QString());
}

QCoro::Task<ImageView::Decoded> ImageView::decodeInBackground(QByteArray bytes, QString path)
{
    // QPromise can't be copied; the shared pointer lets the pool task hold it and keeps it alive
    // until the result is in.
    auto promise = std::make_shared<QPromise<Decoded>>();
    QFuture<Decoded> future = promise->future();
    promise->start();
    // Large pictures take long to decode; the frame goes on meanwhile.
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), path = std::move(path)]() mutable {
        Decoded result;
        QBuffer buffer(&bytes);
        QImageReader reader;
        if (path.isEmpty()) {
            reader.setDevice(&buffer);
        } else {
            const QFileInfo info(path);
            if (!info.isFile())
                result.error = QStringLiteral("no such file: ") + path;
            else if (info.size() > kMaxPictureBytes)
                result.error = QStringLiteral("picture larger than %1 bytes: ").arg(kMaxPictureBytes) + path;
            else
                reader.setFileName(path);
        }
        if (result.error.isEmpty()) {
            reader.setAutoTransform(true);
            if (!reader.read(&result.image))
                result.error = reader.errorString();
        }
        promise->addResult(result);
        promise->finish();
    });
    co_return co_await future;
}

void ImageView::showPicture(const QImage &image, bool fallback)
{
    // Compared before m_showsFallback changes: stretch and alignment depend on that flag, so
    // showPicture signals them only when it flips.
    const bool layout = fallback != m_showsFallback;
    m_picture = image;
    m_showsFallback = fallback;
    Q_EMIT pictureChanged();
    if (layout)
        Q_EMIT layoutChanged();
    markReady();
}

void ImageView::showFallback()
{
    static QImage cached;
    static QString cachedPath;
    const QString path = fallbackPicturePath();
    // A fallback that failed to load stays null, so each call tries the file again. The null image
    // is still passed to showPicture, and the view becomes ready even then.
    if (cached.isNull() || cachedPath != path) {
        cached = QImage(path);
        cachedPath = path;
        if (cached.isNull())
            safePrint(QStringLiteral("❌ Error loading local file: ") + path, 1);
    }
    showPicture(cached, true);
}

void ImageView::markReady()
{
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}

QNetworkAccessManager *ImageView::network()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}
