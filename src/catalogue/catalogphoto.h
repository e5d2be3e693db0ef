#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkAccessManager;
class QNetworkReply;

// A product picture in its frame: the fill, the picture from the network scaled to cover and
// clipped to a circle or a rounded square, and the border over it. Only http and https pictures
// are fetched; one that fails leaves the fill and the border.
class CatalogPhoto : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool circle READ circle WRITE setCircle NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged FINAL)

public:
    explicit CatalogPhoto(QQuickItem *parent = nullptr);
    ~CatalogPhoto() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QColor fill() const { return m_fill; }
    void setFill(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool circle() const { return m_circle; }
    void setCircle(bool circle);
    bool loaded() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void lookChanged();
    void loadedChanged();
    // The fetch ended without a picture.
    void failed();

protected:
    void componentComplete() override;

private:
    void fetch();
    void finished(QNetworkReply *reply);
    QNetworkAccessManager *network();
    void setImage(const QImage &image);
    void restyle();

    QUrl m_source;
    QColor m_fill = Qt::white;
    QColor m_borderColor = Qt::transparent;
    qreal m_borderWidth = 0;
    qreal m_radius = 0;
    bool m_circle = false;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    QPointer<QNetworkAccessManager> m_ownNetwork;
};
