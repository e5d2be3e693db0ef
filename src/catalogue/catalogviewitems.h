#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Layout pieces of the product views that Qt Quick's positioners do not offer: a wrapping flow
// with its own gap between lines, and a slot that layers its views and cross-fades to the current
// one. Both lay out at once when a child changes, so a section can be measured off stage.
class CatalogFlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool rtl READ rtl WRITE setRtl NOTIFY layoutChanged FINAL)

public:
    explicit CatalogFlow(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal spacing);
    bool rtl() const { return m_rtl; }
    void setRtl(bool rtl);

    // Lays the children out now (they also lay out by themselves on every change).
    void relayout();

Q_SIGNALS:
    void layoutChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    qreal m_spacing = 0;
    qreal m_lineSpacing = 0;
    bool m_rtl = false;
    bool m_laying = false;
};

// Its views stand on top of each other, centred vertically at the start or end edge; the slot is
// as large as the largest. The view at currentIndex shows, the others fade out over fadeMs.
class CatalogRotatingSlot : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(bool alignEnd READ alignEnd WRITE setAlignEnd NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool rtl READ rtl WRITE setRtl NOTIFY layoutChanged FINAL)
    // Children take the slot's width (wrapping chip lists) or its whole size (pictures).
    Q_PROPERTY(bool fillWidth READ fillWidth WRITE setFillWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool fillHeight READ fillHeight WRITE setFillHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int fadeMs READ fadeMs WRITE setFadeMs NOTIFY layoutChanged FINAL)

public:
    explicit CatalogRotatingSlot(QQuickItem *parent = nullptr);

    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    bool alignEnd() const { return m_alignEnd; }
    void setAlignEnd(bool alignEnd);
    bool rtl() const { return m_rtl; }
    void setRtl(bool rtl);
    bool fillWidth() const { return m_fillWidth; }
    void setFillWidth(bool fill);
    bool fillHeight() const { return m_fillHeight; }
    void setFillHeight(bool fill);
    int fadeMs() const { return m_fadeMs; }
    void setFadeMs(int ms);

    void relayout();

Q_SIGNALS:
    void currentIndexChanged();
    void layoutChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void showCurrent(bool animated);

    int m_index = 0;
    bool m_alignEnd = false;
    bool m_rtl = false;
    bool m_fillWidth = false;
    bool m_fillHeight = false;
    int m_fadeMs = 300;
    bool m_laying = false;
};

namespace catalog {
// Fades the item to the opacity over ms (at once when ms is 0 or the item is not on a window yet).
void fadeItem(QQuickItem *item, qreal opacity, int ms);
} // namespace catalog

class Clock;
class ClockTimer;

// Fills a page counter's ring from empty to full over the page's time on the clock, from empty
// again at every restart; a time of zero fills it at once.
class CatalogRingProgress : public QObject {
    Q_OBJECT
public:
    CatalogRingProgress(QQuickItem *ring, Clock *clock, QObject *parent);

    void restart(qint64 durationMs);

private:
    void tick();

    QPointer<QQuickItem> m_ring;
    QPointer<Clock> m_clock;
    QPointer<ClockTimer> m_timer;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
};
