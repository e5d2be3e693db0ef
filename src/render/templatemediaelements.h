#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "media/videoplayerwidget.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/templateelementcontext.h"

class ImageView;
class TemplateMediaSources;

// What every media element content shares: the element it was built for, the memos it resolves through,
// and `ready` once its first picture is up (or it gave up).
class TemplateMediaContent : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit TemplateMediaContent(const ContentArgs &args, QObject *parent = nullptr);

    bool ready() const { return m_ready; }
    // The same element shown again: resolves afresh through the memos, keeping what it shows meanwhile.
    virtual void update(const ContentArgs &args);

    const TemplateElementContext &context() const { return m_context; }
    const nlohmann::ordered_json &element() const { return m_element; }
    // The first non-empty text of templateElementId and elementID, else "".
    static QString elementIdOf(const nlohmann::ordered_json &element);
    // contentType of the assigned object, else the element type.
    static QString contentTypeOf(const ContentArgs &args);

Q_SIGNALS:
    void readyChanged();

protected:
    void take(const ContentArgs &args);
    void markReady();
    TemplateMediaSources *sources() const;
    nlohmann::ordered_json assignedObject() const;
    nlohmann::ordered_json elementData() const;

    ContentArgs m_args;
    TemplateElementContext m_context;
    nlohmann::ordered_json m_element;
    int m_build = 0;

private:
    QPointer<TemplateMediaSources> m_sharedSources;
    QPointer<TemplateMediaSources> m_ownSources;
    bool m_ready = false;
};

// A decoded picture cropped to the aspect of the box it covers (scaled to fill it, the overflow cut off).
class CoverPicture {
public:
    void setSource(const QImage &image) { m_source = image; }
    bool setViewSize(const QSizeF &size);
    QImage picture() const;
    static QImage cropToCover(const QImage &image, const QSizeF &box);

private:
    QImage m_source;
    QSizeF m_view;
};

// A picture of the template: its source resolved once through the memos, drawn to cover the box; the old
// picture stays until a new one is decoded.
class TemplateImageElement : public TemplateMediaContent {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(QImage picture READ picture NOTIFY pictureChanged)
public:
    explicit TemplateImageElement(const ContentArgs &args, QObject *parent = nullptr);
    static QUrl component();

    void update(const ContentArgs &args) override;
    QImage picture() const { return m_cover.picture(); }
    // The location being shown or loaded; "" for none.
    QString location() const { return m_location; }
    Q_INVOKABLE void setViewSize(qreal width, qreal height);

Q_SIGNALS:
    void pictureChanged();

private:
    void build();
    QCoro::Task<> resolve(int build);
    void showLocation(const QString &location);
    void onLoaded();
    void showNothing();

    CoverPicture m_cover;
    QString m_location;
    QPointer<ImageView> m_loader;
};

// A video of the template: the splash picture while its source resolves, then the video player; the
// crossed-out camera when there is no source.
class TemplateVideoElement : public TemplateMediaContent {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(QImage splash READ splash NOTIFY splashChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY stateChanged)
public:
    explicit TemplateVideoElement(const ContentArgs &args, QObject *parent = nullptr);
    static QUrl component();

    void update(const ContentArgs &args) override;
    QImage splash() const { return m_splash.picture(); }
    bool waiting() const { return m_waiting; }
    bool unavailable() const { return m_unavailable; }
    // The parameters the player was last given.
    std::optional<VideoPlayerParams> playerParams() const { return m_params; }
    ContentSlot *playerSlot() const { return m_slot; }

    Q_INVOKABLE void attachSlot(ContentSlot *slot);
    Q_INVOKABLE void setViewSize(qreal width, qreal height);

    // The players' dependencies (tests give a fake engine); empty members take the process-wide ones.
    static void setPlayerServices(const VideoPlayerServices &services);

    static VideoPlayerParams paramsFor(const TemplateElementContext &context, const nlohmann::ordered_json &element,
                                       const QString &source);

Q_SIGNALS:
    void splashChanged();
    void stateChanged();

private:
    void build();
    QCoro::Task<> resolve(int build);
    void loadSplash();
    void onSplashLoaded();
    void showPlayer();
    void setState(bool waiting, bool unavailable);

    CoverPicture m_splash;
    QPointer<ImageView> m_splashLoader;
    QPointer<ContentSlot> m_slot;
    std::optional<VideoPlayerParams> m_params;
    bool m_waiting = true;
    bool m_unavailable = false;
};

// The page images of a document: a progress indicator until the first list arrives, then the pages
// stretched to the box; the last list stays while a fresh one resolves.
class TemplatePdfElement : public TemplateMediaContent {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
public:
    explicit TemplatePdfElement(const ContentArgs &args, QObject *parent = nullptr);
    static QUrl component();

    void update(const ContentArgs &args) override;
    bool waiting() const { return m_waiting; }
    QStringList pages() const { return m_pages; }
    ContentSlot *pagesSlot() const { return m_slot; }
    Q_INVOKABLE void attachSlot(ContentSlot *slot);

    static QStringList pagePaths(const nlohmann::ordered_json &element);

Q_SIGNALS:
    void stateChanged();

private:
    void build();
    QCoro::Task<> resolve(int build, QString key);
    void showPages(const QString &key, const QStringList &pages);
    void setWaiting(bool waiting);

    QPointer<ContentSlot> m_slot;
    QStringList m_pages;
    bool m_waiting = false;
};

// Inline graphics of a design: SVG markup (svgSrc) or a base64 picture (base64Src, raster or SVG).
class TemplateSvgElement : public TemplateMediaContent {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(QString svg READ svg NOTIFY contentChanged)
    Q_PROPERTY(QString fit READ fit NOTIFY contentChanged)
    Q_PROPERTY(QImage picture READ picture NOTIFY contentChanged)
public:
    explicit TemplateSvgElement(const ContentArgs &args, QObject *parent = nullptr);
    static QUrl component();

    void update(const ContentArgs &args) override;
    // The normalised markup to draw, "" for none.
    QString svg() const { return m_svg; }
    // "fill" or "contain".
    QString fit() const { return m_fit; }
    QImage picture() const { return m_picture; }
    // From the view: the markup is drawn (or could not be).
    Q_INVOKABLE void drawn();

    // Whether svgSrc is a non-empty text (its frame is then transparent).
    static bool hasMarkup(const nlohmann::ordered_json &element);
    static QString fitFor(const QString &svg);

Q_SIGNALS:
    void contentChanged();

private:
    void build();
    void showSvg(const QString &svg);
    void showBase64(const QString &source);

    QString m_svg;
    QString m_fit = QStringLiteral("contain");
    QImage m_picture;
};

// The "media" element: an image, a video or document pages by the content type, in its own slot.
class TemplateMediaElement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    enum class Kind { Image, Video, Pdf };

    explicit TemplateMediaElement(const ContentArgs &args, QObject *parent = nullptr);
    static QUrl component();
    static Kind kindFor(const QString &contentType);

    void update(const ContentArgs &args);
    bool ready() const { return m_ready; }
    Q_INVOKABLE void attachSlot(ContentSlot *slot);
    TemplateMediaContent *content() const;

Q_SIGNALS:
    void readyChanged();

private:
    void show();
    void watch();

    ContentArgs m_args;
    TemplateElementContext m_context;
    bool m_hasContext = false;
    QPointer<ContentSlot> m_slot;
    QPointer<TemplateMediaContent> m_watched;
    bool m_ready = false;
};

// Registers "element:media", "element:svgelement" and "element:base64element".
void registerTemplateMediaElements();
