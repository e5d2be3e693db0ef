#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "base/clock.h"
#include "media/documentconfig.h"
#include "media/pdfpageloader.h"

class AppSettings;

// How a page image fills its box.
enum class PageFit { fill, contain, fitWidth };

struct PdfPagesParams {
    QStringList pdfPageImagePaths; // in page order: local paths or "http..." URLs
    DocumentDisplayType displayType = DocumentDisplayType::slide;
    DocumentSlideType slideType = DocumentSlideType::slideUp;
    DocumentScrollType scrollType = DocumentScrollType::continuous;
    int pageDurationSeconds = 10;
    std::optional<qint64> pageDurationMs; // set: replaces pageDurationSeconds (a playlist's share of its item)
    std::optional<PageFit> fit;           // unset: follows the content-fit setting
};

struct PdfPagesServices {
    Clock *clock = nullptr;
    AppSettings *settings = nullptr;
};

// Pages through a document's page images by itself: one page at a time with a transition, or one
// tall column that scrolls. Every position, opacity and offset is worked out here on the clock;
// the view only places the two slide pages and the column where these properties say.
class PdfPagesWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the content views")

    Q_PROPERTY(QStringList pageSources READ pageSources NOTIFY pagesChanged FINAL)
    Q_PROPERTY(bool scrollDisplay READ scrollDisplay NOTIFY pagesChanged FINAL)
    Q_PROPERTY(int fillMode READ fillMode NOTIFY pagesChanged FINAL)
    Q_PROPERTY(QUrl placeholder READ placeholder CONSTANT FINAL)

    // Slide display: the page coming in and the one going out (-1: none), in fractions of the box.
    Q_PROPERTY(QUrl incomingSource READ incomingSource NOTIFY slideChanged FINAL)
    Q_PROPERTY(QUrl outgoingSource READ outgoingSource NOTIFY slideChanged FINAL)
    Q_PROPERTY(int incomingPage READ incomingPage NOTIFY slideChanged FINAL)
    Q_PROPERTY(int outgoingPage READ outgoingPage NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal incomingX READ incomingX NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal incomingY READ incomingY NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal incomingOpacity READ incomingOpacity NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal incomingScale READ incomingScale NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal outgoingX READ outgoingX NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal outgoingY READ outgoingY NOTIFY slideChanged FINAL)
    Q_PROPERTY(qreal outgoingOpacity READ outgoingOpacity NOTIFY slideChanged FINAL)

    // Scroll display: how far the column is moved up, in pixels.
    Q_PROPERTY(qreal scrollY READ scrollY NOTIFY scrollChanged FINAL)

    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)

    // Height of each page in the scrolling column, and which pages could not be loaded.
    Q_PROPERTY(QList<qreal> pageHeights READ pageHeights NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QList<bool> failedPages READ failedPages NOTIFY failuresChanged FINAL)

public:
    static constexpr qint64 kSlideMs = 500;
    static constexpr qint64 kStepMs = 800;
    static constexpr qint64 kLastStepExtraMs = 2000;
    static constexpr qint64 kFrameMs = 16;
    // Width to height of a page that could not be loaded, in scroll display.
    static constexpr double kPlaceholderAspect = 1000.0 / 1414.0;

    explicit PdfPagesWidget(PdfPagesParams params, QObject *parent = nullptr);
    PdfPagesWidget(PdfPagesParams params, PdfPagesServices services, QObject *parent = nullptr);
    ~PdfPagesWidget() override;

    static QUrl component();

    // The same view shown again: restarts only for other files, types or duration.
    void update(PdfPagesParams params);

    QStringList pageSources() const;
    bool scrollDisplay() const { return m_params.displayType == DocumentDisplayType::scroll; }
    int fillMode() const;
    QUrl placeholder() const;

    QUrl incomingSource() const { return sourceOf(m_incoming); }
    QUrl outgoingSource() const { return sourceOf(m_outgoing); }
    int incomingPage() const { return m_incoming; }
    int outgoingPage() const { return m_outgoing; }
    qreal incomingX() const;
    qreal incomingY() const;
    qreal incomingOpacity() const;
    qreal incomingScale() const;
    qreal outgoingX() const;
    qreal outgoingY() const;
    qreal outgoingOpacity() const;

    qreal scrollY() const { return m_scrollY; }
    bool ready() const { return m_ready; }

    // From the view: its size (and the screen's pixels per point) and the height of its column.
    Q_INVOKABLE void setViewSize(qreal width, qreal height, qreal devicePixelRatio = 1);
    Q_INVOKABLE void setContentHeight(qreal height);

    QList<qreal> pageHeights() const;
    QList<bool> failedPages() const;
    // Pages are decoded off the GUI thread at the size they are drawn; only those near the one
    // shown are held.
    PdfPageLoader &loader() const { return *m_loader; }

    qint64 pageIntervalMs() const;
    int stepIndex() const { return m_stepIndex; }

Q_SIGNALS:
    void pagesChanged();
    void slideChanged();
    void scrollChanged();
    void readyChanged();
    void layoutChanged();
    void failuresChanged();
    void pageImageChanged(int page);

private:
    Clock *clock() const;
    AppSettings &settings() const;
    QUrl sourceOf(int page) const;
    bool usesSwitcher() const;
    bool scrollAttached() const { return m_viewHeight > 0 && m_contentHeight > 0; }
    qreal scrollableHeight() const { return std::max<qreal>(0, m_contentHeight - m_viewHeight); }

    void start();
    void restart();
    void startAutoPaging();
    void onPageTick();
    void startScrollTickerIfNeeded();
    void scheduleNextStep();
    void onStep();
    void onFrame();
    void setScrollY(qreal y);
    void ensureFrames();
    void updateBox();
    void updateWanted();
    void onPageChanged(int page);
    qreal pageHeightAt(int page) const;

    PdfPagesParams m_params;
    PdfPagesServices m_services;
    PdfPageLoader *m_loader = nullptr;
    QPointer<ClockTimer> m_pageTimer;
    QPointer<ClockTimer> m_frameTimer;

    // Slide display.
    int m_currentPage = 0;
    int m_incoming = 0;
    int m_outgoing = -1;
    qreal m_progress = 1.0; // eased, 0 when a change begins, 1 when it is done
    qint64 m_slideStartMono = 0;
    bool m_sliding = false;

    // Scroll display.
    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    qreal m_devicePixelRatio = 1;
    qreal m_contentHeight = 0;
    qreal m_scrollY = 0;
    bool m_continuous = false;
    qint64 m_lastTickMono = 0;
    double m_scrollElapsed = 0;
    int m_stepIndex = 0;
    bool m_stepping = false;
    qreal m_stepFrom = 0;
    qreal m_stepTo = 0;
    qint64 m_stepStartMono = 0;

    bool m_ready = false;
};
