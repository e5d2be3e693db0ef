#pragma once

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// One decoded picture drawn into the item's box: stretched over the whole box, or whole with its
// proportions kept and placed by `alignment`. The picture is swapped in one frame, so a new picture
// replaces the old without an empty frame in between.
class PictureItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool stretch READ stretch WRITE setStretch NOTIFY layoutChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY layoutChanged)
public:
    explicit PictureItem(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // Where a picture of `picture` size lands in `box`.
    static QRectF placement(const QSizeF &picture, const QSizeF &box, bool stretch, Qt::Alignment alignment);

Q_SIGNALS:
    void imageChanged();
    void layoutChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QImage m_image;
    bool m_imageDirty = false;
    bool m_stretch = false;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

// The still-image view: a picture from the network (http and https only) or from a local file,
// fitted as the content-fit setting says, or the fallback picture when it cannot be shown.
class ImageView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the media view")
    Q_PROPERTY(QImage picture READ picture NOTIFY pictureChanged)
    Q_PROPERTY(bool stretch READ stretch NOTIFY layoutChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment NOTIFY layoutChanged)
    Q_PROPERTY(bool showsFallback READ showsFallback NOTIFY layoutChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    // What a picture that cannot be shown logs: prefix + error, at `level`.
    struct ErrorLog {
        QString network = QStringLiteral("❌ Error loading network image: ");
        QString local = QStringLiteral("❌ Error loading local file: ");
        int level = 1;
    };

    // An empty location shows the fallback picture.
    explicit ImageView(const QString &location, QObject *parent = nullptr);
    ImageView(const QString &location, ErrorLog errorLog, QObject *parent = nullptr);
    static ImageView *fallbackPicture(QObject *parent = nullptr);
    static QUrl component();

    // A new location keeps the current picture on screen until the new one is decoded.
    void setLocation(const QString &location);
    QString location() const { return m_location; }

    QImage picture() const { return m_picture; }
    bool stretch() const;
    Qt::Alignment alignment() const;
    bool showsFallback() const { return m_showsFallback; }
    bool ready() const { return m_ready; }

    // Pictures above this many bytes (download or file) are refused.
    static constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30000;

    // The packaged fallback picture; by default "assets/images/Vector.png" beside the executable.
    static QString fallbackPicturePath();
    static void setFallbackPicturePath(const QString &path);

Q_SIGNALS:
    void pictureChanged();
    void layoutChanged();
    void readyChanged();

private:
    struct Decoded {
        QImage image;
        QString error;
    };
    QCoro::Task<> load(int generation, QString location);
    QCoro::Task<Decoded> fetch(QString address);
    static QCoro::Task<Decoded> decodeInBackground(QByteArray bytes, QString path);
    void showPicture(const QImage &image, bool fallback);
    void showFallback();
    void markReady();
    static QNetworkAccessManager *network();

    QString m_location;
    ErrorLog m_errorLog;
    QImage m_picture;
    bool m_showsFallback = false;
    bool m_ready = false;
    int m_generation = 0;
};
