/*
 * Loads a background picture without blocking the board and draws it cropped to cover its box.
 * Construction or a new path starts load(), which classifies the location, downloads it or takes
 * the cached file, and has it decoded on a pool thread; picture and status then carry the outcome
 * to QML. Each load holds a generation number and only the newest may publish, so a slow earlier
 * load cannot overwrite a later one. CatalogCoverPicture turns a QImage into a scene graph node.
 */
#include "catalogue/catalogbackgroundimage.h"

#include <QBuffer>
#include <QCoreApplication>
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
#include "base/redaction.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"

namespace catalog {

CatalogCoverPicture::CatalogCoverPicture(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void CatalogCoverPicture::setImage(const QImage &image)
{
    // Copies of one QImage share a cache key, so setting the same picture again causes no repaint
    // or texture upload.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_imageDirty = true;
    update();
    Q_EMIT imageChanged();
}

// A 1920x1080 picture for a 1000x1000 box gives a 1080x1080 cut at (420, 0): the full height stays
// and 420 pixels are lost on each side. An empty size gives an empty rectangle, which
// updatePaintNode() takes as nothing to draw.
QRectF CatalogCoverPicture::coverSource(const QSizeF &picture, const QSizeF &box)
{
    if (picture.isEmpty() || box.isEmpty())
        return {};
    // The box's shape cut from the middle of the picture, as large as the picture allows.
    const QSizeF cut = box.scaled(picture, Qt::KeepAspectRatio);
    return {QPointF((picture.width() - cut.width()) / 2, (picture.height() - cut.height()) / 2), cut};
}

void CatalogCoverPicture::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

QSGNode *CatalogCoverPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    const QRectF source = coverSource(m_image.size(), size());
    if (source.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when another replaces it or the node itself is deleted.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even if the picture has not changed since the last
        // upload.
        m_imageDirty = true;
    }
    if (m_imageDirty) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageDirty = false;
    }
    node->setRect(QRectF(QPointF(0, 0), size()));
    node->setSourceRect(source);
    return node;
}

CatalogBackgroundImage::CatalogBackgroundImage(const QString &path, CatalogBackgroundServices services, QObject *parent)
    : QObject(parent), m_path(path), m_services(std::move(services))
{
    UncaughtErrors::runDetached(load(++m_generation, m_path));
}

QUrl CatalogBackgroundImage::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Catalogue/CatalogBackgroundImageView.qml"));
}

void CatalogBackgroundImage::setPath(const QString &path)
{
    // An unchanged location is not loaded again, even if its last load failed.
    if (path == m_path)
        return;
    m_path = path;
    UncaughtErrors::runDetached(load(++m_generation, m_path));
}

void CatalogBackgroundImage::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QCoro::Task<> CatalogBackgroundImage::load(int generation, QString path)
{
    // The view can be deleted while a load is suspended. This pointer must be taken before the
    // first wait and tested before m_generation, which is a member and cannot be read once the
    // view is gone.
    const QPointer<CatalogBackgroundImage> self(this);
    setStatus(Status::loading);
    const BackgroundSource source = classifyBackgroundSource(path, cacheFolderOf(m_services));
    Decoded decoded;
    switch (source.kind) {
    case BackgroundSource::Kind::network:
        decoded = co_await fetch(source.location);
        break;
    case BackgroundSource::Kind::cachedFile:
        decoded = co_await decode(QByteArray(), source.location);
        break;
    case BackgroundSource::Kind::refused:
        decoded.error = QStringLiteral("refusing to open ") + redaction::addressForLog(path);
        break;
    }
    // A newer location, or a view that went meanwhile, makes this one's outcome moot.
    if (!self || generation != m_generation)
        co_return;
    if (decoded.image.isNull()) {
        safePrint(QStringLiteral("❌ Catalog background image error: ") + decoded.error, 1);
        // The earlier picture is dropped as well, so a failed replacement does not leave the old
        // background on screen.
        m_picture = QImage();
        Q_EMIT pictureChanged();
        setStatus(Status::failed);
        co_return;
    }
    m_picture = decoded.image;
    Q_EMIT pictureChanged();
    setStatus(Status::shown);
}

QNetworkAccessManager *CatalogBackgroundImage::network() const
{
    if (m_services.network)
        return m_services.network;
    // One manager serves every view that was given none. It belongs to the application object, and
    // the weak pointer lets it be made again if it was destroyed.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

QCoro::Task<CatalogBackgroundImage::Decoded> CatalogBackgroundImage::fetch(QString address)
{
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kTransferTimeoutMs);
    // Held weakly: the reply goes with its network access manager, which may go first.
    const QPointer<QNetworkReply> reply = network()->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [raw = reply.data(), tooLarge](qint64 received, qint64 total) {
                         // The total is -1 while the size is unknown, so the received count is
                         // checked as well.
                         if (received > kMaxPictureBytes || total > kMaxPictureBytes) {
                             *tooLarge = true;
                             // Aborting makes the reply emit finished, which ends the wait below.
                             raw->abort();
                         }
                     });
    // A bare signal wait never resumes when the reply goes with its manager first.
    if (!reply->isFinished())
        co_await waitForSignal(reply.data(), &QNetworkReply::finished);
    if (!reply)
        co_return Decoded{{}, QStringLiteral("the download was cut off")};
    reply->deleteLater();
    // Tested before the general error, because an aborted reply reports one too and would hide the
    // real reason.
    if (*tooLarge)
        co_return Decoded{{}, QStringLiteral("picture larger than %1 bytes").arg(kMaxPictureBytes)};
    if (reply->error() != QNetworkReply::NoError)
        co_return Decoded{{}, redaction::addressesElidedIn(reply->errorString())};
    co_return co_await decode(reply->readAll(), QString());
}

QCoro::Task<CatalogBackgroundImage::Decoded> CatalogBackgroundImage::decode(QByteArray bytes, QString file)
{
    // QPromise cannot be copied, so the worker and this coroutine share it through a pointer; the
    // worker needs nothing from the view, which may be gone by then.
    auto promise = std::make_shared<QPromise<Decoded>>();
    QFuture<Decoded> future = promise->future();
    promise->start();
    // A large picture takes long to decode; the board goes on drawing meanwhile.
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), file = std::move(file)]() mutable {
        Decoded result;
        QBuffer buffer(&bytes);
        QImageReader reader;
        // An empty file name selects the downloaded bytes. A file's size is checked before it is
        // read.
        if (file.isEmpty()) {
            reader.setDevice(&buffer);
        } else if (QFileInfo(file).size() > kMaxPictureBytes) {
            result.error = QStringLiteral("picture larger than %1 bytes").arg(kMaxPictureBytes);
        } else {
            reader.setFileName(file);
        }
        if (result.error.isEmpty()) {
            // Applies the orientation stored in the picture's metadata; it has to be set before
            // read().
            reader.setAutoTransform(true);
            if (!reader.read(&result.image))
                result.error = reader.errorString();
        }
        promise->addResult(result);
        promise->finish();
    });
    co_return co_await future;
}

} // namespace catalog
