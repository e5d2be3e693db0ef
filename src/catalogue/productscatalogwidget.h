#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "catalogue/catalogbackgroundbuilder.h"
#include "catalogue/catalogmodels.h"
#include "catalogue/catalogpagination.h"
#include "catalogue/pagerotationcontroller.h"

class FontManager;
class QPropertyAnimation;

namespace catalog {

class CatalogBoardItems;
class CatalogMeasure;
struct CatalogViewContext;

// Turns a background path of the theme, exactly as authored, into a location the background views
// can open (a cached file or an http(s) address); none when there is nothing to show.
using CatalogBackgroundResolver = std::function<QCoro::Task<std::optional<QString>>(QString path, bool isVideo)>;
// Builds the background view for a resolved location; the same theme path hands back the same view.
using CatalogBackgroundBuilderFn =
    std::function<CatalogBackgroundView(const QString &location, const QString &themePath, bool isVideo)>;

struct CatalogBoardArgs {
    // The assigned object; its "config" entry is the catalogue.
    nlohmann::ordered_json assignedObject = nlohmann::ordered_json::object();
    // Changes whenever a new object arrives, even with equal content.
    int generation = 0;
    double boardWidth = 0;
    double boardHeight = 0;
    // scheme "://" host ":" port of the management server; relative font paths go below it.
    QString baseUrl;
    CatalogBackgroundResolver backgroundResolver;
    CatalogBackgroundBuilderFn backgroundBuilder;
    // The font manager the uploaded fonts go through; none: the process-wide one.
    FontManager *fontManager = nullptr;
};

// The menu board: the first day part of the catalogue over its background, in its font and scale,
// drawn as measured pages of category columns or as the image grid. The controller of
// qml/catalogue/CatalogBoardView.qml, which hands it the item to build into.
class ProductsCatalogWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content view")
    Q_PROPERTY(int page READ page NOTIFY pageChanged FINAL)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged FINAL)
    Q_PROPERTY(QString fontFamily READ fontFamilyText NOTIFY fontFamilyChanged FINAL)
public:
    // How long an uploaded font may take before the board goes on without it.
    static constexpr qint64 kFontWaitMs = 10000;
    // How long a page takes to slide in.
    static constexpr int kPageSlideMs = 400;

    explicit ProductsCatalogWidget(CatalogBoardArgs args, QObject *parent = nullptr);
    ~ProductsCatalogWidget() override;

    // The same generation changes nothing but the board's size; a new one is a new configuration.
    void update(CatalogBoardArgs args);
    Q_INVOKABLE void attachBoard(QQuickItem *host);

    const ProductsCatalogConfig &config() const { return m_config; }
    const DayPart *activeDayPart() const;
    std::optional<QString> fontFamily() const { return m_fontFamily; }
    QString fontFamilyText() const { return m_fontFamily.value_or(QString()); }
    CatalogScale scale() const { return CatalogScale::forBoard(m_args.boardWidth, m_args.boardHeight); }

    // The page timer of the shown pages; none until pages are shown.
    PageRotationController *pageRotation() const { return m_pageRotation; }
    int page() const;
    int pageCount() const;
    // The last finished measurement.
    const std::optional<QString> &measuredSignature() const { return m_measuredSignature; }
    const std::optional<CatalogPages> &measuredPages() const { return m_measuredPages; }

    // The board's box.
    QQuickItem *boardItem() const { return m_box; }
    // The page view, the row of pages sliding inside it, and whether that row is on its way to the
    // current page; the header above them; the measuring pass while one runs.
    QQuickItem *pagesItem() const { return m_pagedView; }
    QQuickItem *pageStrip() const { return m_strip; }
    bool isSliding() const;
    QQuickItem *headerItem() const { return m_header; }
    CatalogMeasure *measuring() const;
    // The background view's item and controller while one shows.
    QQuickItem *backgroundMediaItem() const { return m_mediaItem; }
    QObject *backgroundMediaController() const { return m_mediaController; }

Q_SIGNALS:
    void pageChanged();
    void pagesChanged();
    void fontFamilyChanged();
    // The board was built again (a new configuration, font, size or measurement).
    void built();
    // A measurement finished and its pages show.
    void paginated();

private:
    struct BackgroundResolution;

    void build();
    void buildBackground();
    void buildMedia();
    void coverFill();
    void buildContent();
    void buildColumns(const DayPart &dayPart, const std::vector<ProductCategory> &categories);
    void buildPagedContent(const DayPart &dayPart, const CatalogPages &pages);
    void buildImageGrid(const DayPart &dayPart, const std::vector<ProductCategory> &categories);
    // The page strip at its place in the content, starting where the last one stood.
    QQuickItem *createPages(const QRectF &box, int count, bool rtl);
    QQuickItem *pageSlot(int index);
    double stripX(int page) const;
    void clearContent();
    void dropMeasure();
    void showOnlyPages(int from, int to);
    void slideToPage();
    CatalogViewContext viewContext() const;
    void ensureRotation(int pageCount, const DayPartDesign &design);
    void disposeRotation();
    void onPageTurned();
    void onMeasured(const QString &signature, const CatalogPages &pages);

    void startFontLoad();
    static QCoro::Task<> initFont(QPointer<ProductsCatalogWidget> self, quint64 serial);
    static QCoro::Task<std::optional<QString>> loadUploadedFont(QPointer<ProductsCatalogWidget> self, QString family,
                                                                QString path);
    static QCoro::Task<> resolveBackground(QPointer<ProductsCatalogWidget> self,
                                           std::shared_ptr<BackgroundResolution> resolution,
                                           QCoro::Task<std::optional<QString>> task);
    FontManager &fonts() const;

    CatalogBoardArgs m_args;
    ProductsCatalogConfig m_config;
    CatalogBoardItems *m_items = nullptr;
    // Which configuration is shown: a font load that ends under another one is stale.
    quint64 m_configSerial = 0;
    std::optional<QString> m_fontFamily;

    QPointer<QQuickItem> m_host;
    QPointer<QQuickItem> m_box;
    QPointer<QQuickItem> m_fillItem;
    QPointer<QQuickItem> m_mediaItem;
    QPointer<QObject> m_mediaController;
    QUrl m_mediaComponent;
    QPointer<QQuickItem> m_content;

    QString m_backgroundKey;
    std::shared_ptr<BackgroundResolution> m_background;

    QPointer<PageRotationController> m_pageRotation;
    // The page the page view stands on; kept across rebuilds so a new view starts where the old one was.
    int m_pagePosition = 0;
    int m_shownPage = 0;
    QPointer<QQuickItem> m_pagedView;
    QPointer<QQuickItem> m_strip;
    QPointer<QPropertyAnimation> m_slide;
    bool m_stripRtl = false;
    QPointer<QQuickItem> m_header;
    // Whether the header carries the counter, and the seconds its ring runs.
    bool m_counter = false;
    double m_counterSeconds = 0;
    QPointer<CatalogMeasure> m_measure;
    std::optional<QString> m_measuredSignature;
    std::optional<CatalogPages> m_measuredPages;
};

} // namespace catalog
