#pragma once

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "catalogue/catalogbackgroundsource.h"

namespace catalog {

// A picture that covers its whole box: scaled to fill, centred, cropped at the edges.
class CatalogCoverPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
public:
    explicit CatalogCoverPicture(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    // The part of a picture of `picture` size that covers `box`.
    static QRectF coverSource(const QSizeF &picture, const QSizeF &box);

Q_SIGNALS:
    void imageChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QImage m_image;
    bool m_imageDirty = false;
};

// The board's background picture, from the web or from the media cache's copy. One that cannot be
// loaded leaves the board's fill.
class CatalogBackgroundImage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the board")
    Q_PROPERTY(QImage picture READ picture NOTIFY pictureChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
public:
    enum class Status { loading, shown, failed };
    Q_ENUM(Status)

    // Downloads and files above this many bytes are refused.
    static constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30000;

    explicit CatalogBackgroundImage(const QString &path, CatalogBackgroundServices services = {},
                                    QObject *parent = nullptr);
    static QUrl component();

    // Rebuilt under the same key with another location; the picture on screen stays until the
    // new one is decoded.
    void setPath(const QString &path);
    QString path() const { return m_path; }
    QImage picture() const { return m_picture; }
    Status status() const { return m_status; }

Q_SIGNALS:
    void pictureChanged();
    void statusChanged();

private:
    struct Decoded {
        QImage image;
        QString error;
    };
    QCoro::Task<> load(int generation, QString path);
    QCoro::Task<Decoded> fetch(QString address);
    static QCoro::Task<Decoded> decode(QByteArray bytes, QString file);
    QNetworkAccessManager *network() const;
    void setStatus(Status status);

    QString m_path;
    CatalogBackgroundServices m_services;
    QImage m_picture;
    Status m_status = Status::loading;
    int m_generation = 0;
};

} // namespace catalog
