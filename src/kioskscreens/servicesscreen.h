#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "base/jsontext.h"
#include "kiosk/kioskmetrics.h"
#include "kiosk/kioskservices.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

class KioskFrame;

// The services step's settings, read from the step's configuration and the design's "layout.services".
struct ServicesPlan {
    bool grid = false;
    QString marker;              // "number", "icon", "dot", "none" or any other (an empty marker)
    QString arrow;               // "none", "chevron", else an arrow
    std::optional<QString> tone; // the marker and arrow colour text (none: the accent)
    bool waiting = false;        // the waiting counts are shown
    double top = 768;            // the list's top
    double bottom = 0;           // the list's lower edge
    double gridHeight = 0;       // the height the grid shares among its rows
    QString note;                // the footer note ("" for none)
    QStringList startButtons;    // footer buttons: "back", "startAgain", "booking"
    QStringList endButtons;
};
// `ctx` is the screen's context (after forScreen).
ServicesPlan servicesPlan(const KioskCtx &ctx, bool first, bool bookingHidden);

// The waiting text of a count: the "none" text below 1, else the "text" with "{count}" replaced, else the
// count alone.
QString servicesWaitingText(const KioskCtx &ctx, int count);
// A running number of the list, from 0: "01", "02" ... "10".
QString serviceNumber(int index);

// The grid's columns, scale and tile height for a number of services in an available height.
struct ServicesGrid {
    int columns = 2;
    int rows = 0;
    double k = 1; // 0.82 for three columns
    double gap = 24;
    double padding = 43.9; // inside a tile (times k with two or three columns)
    double tileHeight = 0;
    double height = 0; // of the whole grid
};
int servicesColumns(const OrderedJson &value);
ServicesGrid servicesGrid(const KioskCtx &ctx, const ServicesPlan &plan, int count);

// A tile's background and ink, and the colour of its marker and arrow.
struct TileColours {
    QColor background;
    QColor ink;
    QColor mark;
};
TileColours tileColours(const KioskCtx &ctx, const ServicesPlan &plan, int index);

struct ServicesScreenArgs {
    KioskCtx ctx;
    std::vector<kiosk::KioskService> services;
    std::function<void(const kiosk::KioskService &)> onPick;
    bool first = false;
    bool bookingHidden = false;
    std::function<void(kiosk::FooterKind)> onFooter;
};

// The services step: the services as ruled rows or coloured tiles, fitted between the list top and the
// footer (scaled down as a whole when they do not fit, never scrolled), in the kiosk frame.
class ServicesScreen : public QQuickItem {
    Q_OBJECT
public:
    explicit ServicesScreen(ServicesScreenArgs args, QQuickItem *parent = nullptr);

    // New data for the same screen (the waiting counts moved): the list is drawn again.
    void setServices(std::vector<kiosk::KioskService> services);

    KioskFrame *frame() const { return m_frame; }
    const ServicesPlan &plan() const { return m_plan; }
    // The list as it stands in the frame (its rows or tiles are its children), for tests.
    QQuickItem *list() const { return m_list; }

private:
    void buildLayers(QQuickItem *layer, const kiosk::FrameMetrics &metrics);

    ServicesScreenArgs m_args;
    KioskCtx m_screenCtx;
    ServicesPlan m_plan;
    KioskFrame *m_frame = nullptr;
    QPointer<QQuickItem> m_list;
};

} // namespace kioskscreens
