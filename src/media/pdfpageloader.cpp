/*
 * Turns a list of page sources into pictures sized for a box, with the bookkeeping on the object's
 * own thread and the decoding in the global thread pool. setSources(), setBox() and setWanted()
 * change the state and call ensure(), which starts load() for a page that lacks a fitting picture;
 * load() fetches network pages first, then hands over to decode(). Results come back through
 * co_await and are stored only if the list and page generations still match those the load started
 * with. Beside this, probeSizes() reads the sizes of local pages ahead of their decoding.
 */
#include "media/pdfpageloader.h"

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
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

#include "base/redaction.h"
#include "base/uncaughterrors.h"

namespace {

// The prefix covers https as well; fetch() then checks the whole scheme and the host.
bool isNetwork(const QString &source)
{
    return source.startsWith(QLatin1String("http"));
}

// Runs work on a pool thread and gives its result as a future that a coroutine can await. QPromise
// cannot be copied, so the job shares ownership of it and keeps it alive until finish().
template <typename T, typename F> QFuture<T> inPool(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

PdfPageLoader::PdfPageLoader(QObject *parent) : QObject(parent) {}

void PdfPageLoader::setSources(const QStringList &sources)
{
    QStringList old;
    for (const Page &page : std::as_const(m_pages))
        old << page.source;
    if (old == sources)
        return;
    // The new pages count their generations from 0 again, so an old load of generation 1 could
    // match a new one. The list generation tells them apart.
    ++m_listGeneration;
    QList<Page> pages(sources.size());
    for (int i = 0; i < sources.size(); ++i) {
        pages[i].source = sources.at(i);
        // Kept until the new picture is there; never counted as this list's own.
        if (i < m_pages.size() && m_pages[i].wanted)
            pages[i].wanted = true;
    }
    m_pages = std::move(pages);
    m_running = 0; // loads of the old list stop at their next check
    UncaughtErrors::runDetached(probeSizes(m_listGeneration));
    // A held page goes through ensure(), which marks it pending without a signal, so a view has no
    // cause to clear its picture. The others are announced at once.
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].wanted)
            ensure(i);
        else
            Q_EMIT pageChanged(i);
    }
}

void PdfPageLoader::setBox(QSize pixels, Shape shape)
{
    if (pixels == m_box && shape == m_shape)
        return;
    m_box = pixels;
    m_shape = shape;
    // A page whose load is under way is passed over by ensure(); load() compares the boxes when it
    // ends and asks again.
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].wanted)
            ensure(i);
    }
}

void PdfPageLoader::setWanted(const QList<int> &pages)
{
    for (int i = 0; i < m_pages.size(); ++i) {
        const bool wanted = pages.contains(i);
        // Pages are let go before new ones are started, so their pictures do not add to those
        // about to be decoded.
        if (!wanted && m_pages[i].wanted)
            drop(i);
        m_pages[i].wanted = wanted;
    }
    for (int page : pages) {
        if (page >= 0 && page < m_pages.size())
            ensure(page);
    }
}

QImage PdfPageLoader::image(int page) const
{
    return page >= 0 && page < m_pages.size() ? m_pages[page].image : QImage();
}

bool PdfPageLoader::failed(int page) const
{
    return page >= 0 && page < m_pages.size() && m_pages[page].failed;
}

bool PdfPageLoader::pending(int page) const
{
    return page >= 0 && page < m_pages.size() && m_pages[page].pending;
}

QSize PdfPageLoader::naturalSize(int page) const
{
    return page >= 0 && page < m_pages.size() ? m_pages[page].natural : QSize();
}

qint64 PdfPageLoader::heldBytes() const
{
    qint64 bytes = 0;
    for (const Page &page : m_pages)
        bytes += page.image.sizeInBytes();
    return bytes;
}

// Starts a load unless one is under way or the held picture was made for the present box. A failed
// page is not tried again until setSources() builds a new list.
void PdfPageLoader::ensure(int index)
{
    Page &page = m_pages[index];
    if (page.failed || m_box.isEmpty())
        return;
    if (page.pending || (!page.image.isNull() && page.imageBox == m_box))
        return;
    // All of this is set before load() is called, because a coroutine runs at once up to its first
    // real wait and may even finish here, when fetch() rejects the address.
    page.pending = true;
    const int generation = ++page.generation;
    ++m_running;
    UncaughtErrors::runDetached(load(index, generation, m_listGeneration));
}

void PdfPageLoader::drop(int index)
{
    Page &page = m_pages[index];
    const bool changed = !page.image.isNull() || page.pending;
    // The abandoned load returns at its next check without reaching its own decrement, so it is
    // taken off the count here.
    if (page.pending)
        --m_running;
    page.image = QImage();
    page.imageBox = QSize();
    page.pending = false;
    ++page.generation; // a load under way is not kept
    if (changed)
        Q_EMIT pageChanged(index);
}

QCoro::Task<> PdfPageLoader::load(int index, int generation, int listGeneration)
{
    // Source, box and shape are copied before the first wait, as the members may change while the
    // load is suspended.
    const QPointer<PdfPageLoader> self(this);
    const QString source = m_pages[index].source;
    const QSize box = m_box;
    const Shape shape = m_shape;
    // Asked after each wait. self comes first, since the other tests read members of an object
    // that may be gone.
    const auto current = [&] {
        return self && listGeneration == m_listGeneration && index < m_pages.size() &&
               m_pages[index].generation == generation;
    };

    Decoded decoded;
    if (isNetwork(source)) {
        QString error;
        QCoro::Task<QByteArray> fetching = fetch(source, &error);
        const QByteArray bytes = co_await std::move(fetching);
        if (!current())
            co_return;
        if (error.isEmpty()) {
            // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
            QFuture<Decoded> future =
                inPool<Decoded>([bytes, box, shape] { return decode(bytes, QString(), box, shape); });
            decoded = co_await future;
        } else {
            decoded.error = error;
        }
    } else {
        const QString path = source.startsWith(QLatin1String("file:")) ? QUrl(source).toLocalFile() : source;
        QFuture<Decoded> future =
            inPool<Decoded>([path, box, shape] { return decode(QByteArray(), path, box, shape); });
        decoded = co_await future;
    }
    if (!current())
        co_return;
    // No thread is set when the fetch failed, as nothing was decoded; the last one then stays.
    if (decoded.thread)
        m_lastDecodeThread.store(decoded.thread);
    --m_running;
    Page &page = m_pages[index];
    page.pending = false;
    // Compared before the assignment below, so that the size signal goes out only for a real
    // change.
    const bool newSize = decoded.natural.isValid() && decoded.natural != page.natural;
    if (decoded.natural.isValid())
        page.natural = decoded.natural;
    if (decoded.image.isNull()) {
        page.failed = true;
        page.image = QImage();
        const QString where = isNetwork(source) ? redaction::addressForLog(source) : source;
        Q_EMIT pageFailed(index, decoded.error + QStringLiteral(": ") + where);
    } else {
        page.image = decoded.image;
        // This is the box the load began with, not the present one. If it began for 800x600 and
        // the box is now 1000x750, ensure() sees the difference and starts another load, while the
        // smaller picture stays available.
        page.imageBox = box;
        // The box moved on while this one decoded: the next one follows.
        if (box != m_box && page.wanted)
            ensure(index);
    }
    if (newSize)
        Q_EMIT naturalSizesChanged();
    Q_EMIT pageChanged(index);
}

QCoro::Task<> PdfPageLoader::probeSizes(int listGeneration)
{
    // The column of a scrolling document needs every page's height before any page is decoded.
    QStringList paths;
    // Network pages get an empty path, which keeps the indexes aligned with the page list; their
    // sizes come from load().
    for (const Page &page : std::as_const(m_pages))
        paths << (isNetwork(page.source) ? QString() : page.source);
    const QPointer<PdfPageLoader> self(this);
    m_probing = true;
    QFuture<QList<QSize>> future = inPool<QList<QSize>>([paths] {
        QList<QSize> found;
        for (const QString &path : paths) {
            QSize size;
            if (!path.isEmpty()) {
                QImageReader reader(path);
                reader.setAutoTransform(true);
                size = reader.size();
                // The reader reports the size as stored, before turning: 3000x2000 with a quarter
                // turn is shown as 2000x3000. The flag is also part of the 270 degree value.
                if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                    size.transpose();
            }
            found << size;
        }
        return found;
    });
    const QList<QSize> sizes = co_await future;
    // An outdated probe leaves m_probing alone, because the probe of the newer list has set it for
    // itself.
    if (!self || listGeneration != m_listGeneration)
        co_return;
    m_probing = false;
    bool changed = false;
    for (int i = 0; i < sizes.size() && i < m_pages.size(); ++i) {
        // A size that load() found in the meantime is kept.
        if (sizes[i].isValid() && !m_pages[i].natural.isValid()) {
            m_pages[i].natural = sizes[i];
            changed = true;
        }
    }
    if (changed)
        Q_EMIT naturalSizesChanged();
}

// Gives the body, or an empty array with the reason in *error. The caller's string must outlive
// the task, since it is written after the wait.
QCoro::Task<QByteArray> PdfPageLoader::fetch(QString address, QString *error)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        *error = QStringLiteral("not an http or https address");
        co_return QByteArray();
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The coroutine can resume from within the reply's finished signal, where deleting the sender
    // directly would pull it from under the emission; deleteLater() waits for the event loop.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network()->get(request), [](QNetworkReply *r) {
            QObject::disconnect(r, nullptr, nullptr, nullptr);
            r->deleteLater();
        });
    QNetworkReply *raw = reply.get();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received count is tested too.
        if (received > kMaxPageBytes || total > kMaxPageBytes) {
            *tooLarge = true;
            raw->abort();
        }
    });
    // A reply that has already finished will not signal again, and waiting for it would never end.
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    // Tested before the general error, because abort() also sets one and would hide the real
    // reason.
    if (*tooLarge) {
        *error = QStringLiteral("page larger than %1 bytes").arg(kMaxPageBytes);
        co_return QByteArray();
    }
    if (raw->error() != QNetworkReply::NoError) {
        *error = raw->errorString();
        co_return QByteArray();
    }
    co_return raw->readAll();
}

// A 2000x4000 page in a 1000x1000 box gives 1000x1000 for stretch, 500x1000 for contain and
// 1000x2000 for fitWidth, which ignores the box height. An empty input gives an invalid size,
// which decode() takes as no scaling.
QSize PdfPageLoader::targetSize(QSize natural, QSize box, Shape shape)
{
    if (natural.isEmpty() || box.isEmpty())
        return {};
    switch (shape) {
    case Shape::stretch:
        return box;
    case Shape::contain:
        // Rounding down may leave a side of 0: 10000x1 in 100x100 comes to 100x0, raised here to
        // 100x1.
        return natural.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    case Shape::fitWidth:
        return QSize(box.width(), std::max(1, int(qRound(qreal(box.width()) * natural.height() / natural.width()))));
    }
    return {};
}

// Runs on a pool thread and touches no members; what it needs comes in as arguments. An empty path
// means that the picture is in bytes.
PdfPageLoader::Decoded PdfPageLoader::decode(const QByteArray &bytes, const QString &path, QSize box, Shape shape)
{
    Decoded result;
    result.thread = QThread::currentThread();
    QByteArray data = bytes;
    QBuffer buffer(&data);
    QImageReader reader;
    if (path.isEmpty()) {
        reader.setDevice(&buffer);
    } else {
        const QFileInfo info(path);
        if (!info.isFile()) {
            result.error = QStringLiteral("no such file");
            return result;
        }
        if (info.size() > kMaxPageBytes) {
            result.error = QStringLiteral("page larger than %1 bytes").arg(kMaxPageBytes);
            return result;
        }
        reader.setFileName(path);
    }
    reader.setAutoTransform(true);
    QSize natural = reader.size();
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (natural.isValid()) {
        // The reader scales before it turns the picture.
        const QSize shown = turned ? natural.transposed() : natural;
        // A page stored as 3000x2000 and shown as 2000x3000 gets the target 1000x1500 in a box of
        // that size. The reader is given 1500x1000, which the turn makes 1000x1500.
        QSize target = targetSize(shown, box, shape);
        if (turned)
            target.transpose();
        if (target.isValid())
            reader.setScaledSize(target);
        // Set before reading, so load() learns the page's size even if the decoding fails.
        result.natural = shown;
        if (!reader.read(&result.image))
            result.error = reader.errorString();
        return result;
    }
    // A format that tells no size before decoding: decode, then scale at once.
    QImage whole;
    if (!reader.read(&whole)) {
        result.error = reader.errorString();
        return result;
    }
    // The picture has already been turned here, so nothing needs transposing.
    result.natural = whole.size();
    const QSize target = targetSize(whole.size(), box, shape);
    result.image = target.isValid() ? whole.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : whole;
    return result;
}

// One manager serves all loaders and belongs to the application object. The QPointer becomes null
// when it is destroyed, and the next call makes a new one.
QNetworkAccessManager *PdfPageLoader::network()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}
