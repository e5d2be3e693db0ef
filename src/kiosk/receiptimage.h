#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "kiosk/receiptpaper.h"

class QNetworkAccessManager;

namespace kiosk {

struct ReceiptImageOptions {
    // The application's assets folder: "asset:assets/<path>" reads <folder>/<path>, never outside it.
    QString assetsFolder;
    // For network logos; default: one of the loader's own.
    QNetworkAccessManager *network = nullptr;
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    // Decoded pixels may not take more than this (a small file can declare a huge picture).
    static constexpr qint64 kMaxDecodedBytes = 64 * 1024 * 1024;
    static constexpr int kReceiveTimeoutMs = 8000;
};

// A logo for a receipt from "asset:", "data:" or an http(s) address; none (logged) when it
// cannot be had. SVG is drawn without anything it would fetch.
QCoro::Task<std::optional<ReceiptImage>> loadReceiptImage(QString source, ReceiptImageOptions options);

// The bytes of a data URI (base64 or percent-encoded); none when it is not one.
std::optional<QByteArray> dataUriBytes(const QString &uri);

// The file an "asset:" source names inside the assets folder; none for a name that leaves it.
std::optional<QString> assetFile(const QString &source, const QString &assetsFolder);

// Decodes logo bytes (raster or SVG); none and the error when they do not decode.
std::optional<ReceiptImage> decodeReceiptImage(const QByteArray &bytes, const QString &source, QString *error);

} // namespace kiosk
