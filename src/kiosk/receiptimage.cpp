/*
 * Turns a logo's source text into a picture for the receipt. The text's prefix picks where the
 * bytes come from: a file below the assets folder, a data URI, or an HTTP download. All three
 * routes end in the same decoder, which rasterises SVG itself and leaves other formats to Qt. A
 * failure gives no picture instead of an exception, and loadReceiptImage() logs the reason, except
 * for empty content, which it drops silently.
 */
#include "kiosk/receiptimage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

#include <cmath>
#include <memory>

#include "base/appfunctions.h"
#include "media/svgrender.h"
#include "net/httpclient.h"

namespace kiosk {

std::optional<QByteArray> dataUriBytes(const QString &uri)
{
    if (!uri.startsWith(QLatin1String("data:")))
        return std::nullopt;
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // The five skipped characters are "data:". In "data:image/png;base64,AAAA" the comma is at
    // index 21, so meta is the 16 characters "image/png;base64".
    const QString meta = uri.mid(5, comma - 5);
    const QByteArray payload = uri.mid(comma + 1).toLatin1();
    if (meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        // Percent escapes are undone first, because the strict base64 decoding would reject the
        // "%" of an escaped "%3D".
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(payload),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    return QByteArray::fromPercentEncoding(payload);
}

// Maps "asset:kiosk/logo.png" and "asset:assets/kiosk/logo.png" to the same file below the folder.
// The text is checked segment by segment first, then the resolved path is compared with the
// resolved folder.
std::optional<QString> assetFile(const QString &source, const QString &assetsFolder)
{
    if (!source.startsWith(QLatin1String("asset:")))
        return std::nullopt;
    QString path = source.mid(6);
    if (path.startsWith(QLatin1String("assets/")))
        path = path.mid(7);
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QChar(0)))
        return std::nullopt;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    }
    // canonicalFilePath() resolves links and is empty for a path that does not exist, so a missing
    // file is refused below. The slash added to root keeps a sibling such as "assets-old" from
    // matching "assets".
    const QString root = QFileInfo(assetsFolder).canonicalFilePath();
    const QString file = QFileInfo(QDir(assetsFolder).filePath(path)).canonicalFilePath();
    // A link inside the folder that points out of it is refused too.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return file;
}

// The error pointer must not be null, since the failure branches write through it.
std::optional<ReceiptImage> decodeReceiptImage(const QByteArray &bytes, const QString &source, QString *error)
{
    // SVG is recognised by the source text or, when that says nothing, by content whose first
    // non-blank character is "<".
    const bool svg = source.toLower().contains(QLatin1String(".svg")) ||
                     source.startsWith(QLatin1String("data:image/svg")) ||
                     QString::fromLatin1(bytes.left(256)).trimmed().startsWith(QLatin1Char('<'));
    if (svg) {
        const std::shared_ptr<SvgPicture> picture = SvgPicture::compile(bytes, error);
        if (!picture)
            return std::nullopt;
        const QSizeF size = picture->size();
        if (size.isEmpty()) {
            *error = QStringLiteral("the SVG has no size");
            return std::nullopt;
        }
        // Fits the drawing into 540 x 312 units without ever enlarging it, then draws three pixels
        // per unit. A 1080 x 312 drawing gets s = 0.5 and an image of 1620 x 468 pixels.
        const qreal s = std::min({1.0, 540 / size.width(), 312 / size.height()});
        const QSize pixels(int(std::ceil(3 * s * size.width())), int(std::ceil(3 * s * size.height())));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            *error = QStringLiteral("no memory for the picture");
            return std::nullopt;
        }
        // A new QImage holds uninitialised pixels, so it is cleared before drawing.
        image.fill(Qt::transparent);
        if (!picture->drawInto(image, QTransform::fromScale(3 * s, 3 * s), true, error))
            return std::nullopt;
        // The size returned is the SVG's own, not the fitted or the pixel size.
        return ReceiptImage{image, size};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    // Tested on the declared size, before read() allocates the pixels. The qint64 cast matters:
    // 50000 x 50000 x 4 is ten billion, beyond a 32-bit int.
    if (declared.isValid() &&
        qint64(declared.width()) * declared.height() * 4 > ReceiptImageOptions::kMaxDecodedBytes) {
        *error = QStringLiteral("the picture is too large (%1 x %2)").arg(declared.width()).arg(declared.height());
        return std::nullopt;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return std::nullopt;
    }
    return ReceiptImage{image, QSizeF(image.size())};
}

// Both parameters are taken by value so that they live in the coroutine across the download; the
// logging lambda refers to that copy of source.
QCoro::Task<std::optional<ReceiptImage>> loadReceiptImage(QString source, ReceiptImageOptions options)
{
    const auto failed = [&source](const QString &error) {
        safePrint(QStringLiteral("❗ QMS receipt: logo not loaded (") + source + QStringLiteral("): ") + error, 1);
    };
    QByteArray bytes;
    if (source.startsWith(QLatin1String("asset:"))) {
        const QString folder = options.assetsFolder.isEmpty()
                                   ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"))
                                   : options.assetsFolder;
        const std::optional<QString> file = assetFile(source, folder);
        if (!file) {
            failed(QStringLiteral("not a file of the assets folder"));
            co_return std::nullopt;
        }
        QFile f(*file);
        // The size is checked before readAll(), so an oversized file is never brought into memory.
        if (f.size() > ReceiptImageOptions::kMaxBytes) {
            failed(QStringLiteral("larger than 10 MB"));
            co_return std::nullopt;
        }
        if (!f.open(QIODevice::ReadOnly)) {
            failed(f.errorString());
            co_return std::nullopt;
        }
        bytes = f.readAll();
    } else if (source.startsWith(QLatin1String("data:"))) {
        const std::optional<QByteArray> decoded = dataUriBytes(source);
        if (!decoded) {
            failed(QStringLiteral("not a readable data URI"));
            co_return std::nullopt;
        }
        bytes = *decoded;
    } else {
        const QUrl url(source);
        if (!HttpClient::isFetchableUrl(url)) {
            failed(QStringLiteral("only http and https addresses are fetched"));
            co_return std::nullopt;
        }
        // A network object given in the options is handed to the client; otherwise the client is
        // built without one. It stays alive in the coroutine until the reply is in.
        auto client = options.network ? std::make_unique<HttpClient>(options.network) : std::make_unique<HttpClient>();
        HttpOptions http;
        http.receiveTimeoutMs = ReceiptImageOptions::kReceiveTimeoutMs;
        http.maxBodyBytes = ReceiptImageOptions::kMaxBytes;
        http.logTag = QStringLiteral("receipt-logo");
        const HttpResponse response = co_await client->get(url, http);
        if (!response.ok) {
            // A positive status means the server answered, so the code is logged; otherwise the
            // client's own error text is.
            failed(response.status > 0 ? QStringLiteral("HTTP ") + QString::number(response.status)
                                       : response.errorMessage);
            co_return std::nullopt;
        }
        bytes = response.body;
    }
    if (bytes.isEmpty())
        co_return std::nullopt;
    QString error;
    std::optional<ReceiptImage> image = decodeReceiptImage(bytes, source, &error);
    if (!image)
        failed(error);
    co_return image;
}

} // namespace kiosk
