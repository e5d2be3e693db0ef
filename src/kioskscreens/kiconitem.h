#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

#include "kioskscreens/kioskpainteditem.h"

class HttpClient;

namespace kioskscreens {

// The picture of an icon source, rendered for a square or box of device pixels.
struct IconPicture {
    QImage image;         // device pixels, already in its colour; null: nothing to draw
    bool failed = false;  // the source cannot be drawn: show the fallback
    bool pending = false; // an address is still loading
};

// Everything the kiosk's icons and logos may come from, rendered by librsvg at device size and cached.
class IconSource {
public:
    // The 24 x 24 stroke icon document of some SVG child markup.
    static QByteArray strokeSvg(const QString &markup, double strokeWidth);
    // A built-in icon ("layers", "arrowLeft") or a named icon of the loaded icon set.
    static IconPicture stroke(const QString &markup, const QColor &color, double strokeWidth, const QSize &pixels);
    // An image address (http or https only): the body, fetched once (10 MB at most), drawn scaled to fit and
    // centred; an SVG with its external references refused; a raster image decoded under an allocation limit.
    // `tint` fills the picture's shape with a colour. Pending until the fetch ends; `onReady` runs then.
    static IconPicture remote(const QUrl &url, const QSize &pixels, const std::optional<QColor> &tint,
                              const std::function<void()> &onReady);
    // A picture among our own files (the built-in wordmark), read and cached like an address.
    static IconPicture local(const QString &path, const QSize &pixels, const std::optional<QColor> &tint);
    // Rendering of fetched bytes, for remote() and its tests.
    static IconPicture decode(const QByteArray &bytes, bool svg, const QSize &pixels,
                              const std::optional<QColor> &tint);
    // The client used for addresses; tests install their own. Not owned.
    static void setHttpClient(HttpClient *client);
    static void clearCaches();
    static int renders();
};

// A stroke icon, a service's icon or a logo. `icon` names a built-in icon; `serviceIcon` is the operator's
// text (an icon-set name or an image address); `source` is a logo address. When the picture cannot be
// drawn, `fallback` (a built-in icon name, "layers" for services) is drawn instead, or nothing.
class KIconItem : public KioskPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(KIcon)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(QString serviceIcon READ serviceIcon WRITE setServiceIcon NOTIFY changed)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString fallback READ fallback WRITE setFallback NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    // Remote pictures keep their own colours unless tinted.
    Q_PROPERTY(bool tinted READ tinted WRITE setTinted NOTIFY changed)
    Q_PROPERTY(qreal stroke READ stroke WRITE setStroke NOTIFY changed)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY changed)
    // The surrounding direction: a mirrored icon flips only in right-to-left texts.
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
    Q_PROPERTY(bool showingFallback READ showingFallback NOTIFY pictureChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY pictureChanged)
public:
    explicit KIconItem(QQuickItem *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QString serviceIcon() const { return m_serviceIcon; }
    void setServiceIcon(const QString &icon);
    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QString fallback() const { return m_fallback; }
    void setFallback(const QString &fallback);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool tinted() const { return m_tinted; }
    void setTinted(bool tinted);
    qreal stroke() const { return m_stroke; }
    void setStroke(qreal stroke);
    bool mirror() const { return m_mirror; }
    void setMirror(bool mirror);
    bool rightToLeft() const { return m_rtl; }
    void setRightToLeft(bool rtl);
    bool showingFallback() const { return m_showingFallback; }
    bool ready() const { return m_ready; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();
    void pictureChanged();

protected:
    void updatePolish() override;

private:
    void refresh();
    IconPicture builtin(const QString &name, const QSize &pixels) const;

    QString m_icon;
    QString m_serviceIcon;
    QUrl m_source;
    QString m_fallback;
    QColor m_color = QColor(0x16, 0x16, 0x16);
    bool m_tinted = false;
    qreal m_stroke = 2;
    bool m_mirror = false;
    bool m_rtl = false;
    bool m_showingFallback = false;
    bool m_ready = false;
    QImage m_picture;
    quint64 m_generation = 0;
};

// A named icon of the set at a square size, in one colour, drawn with the kiosk's 2-unit stroke unless
// told otherwise, in the surrounding direction.
KIconItem *strokedIcon(QQuickItem *parent, const QString &name, double size, const QColor &color, double stroke = 2,
                       bool rtl = false);

} // namespace kioskscreens
