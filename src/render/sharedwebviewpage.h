#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

#include <nlohmann/json.hpp>

// The decisions of the web page view that need no web engine: the address it opens, the reload
// address, what of an address reaches the log, the scroll scripts and where the QR picture goes.
namespace WebPage {

// Default cell range of a published spreadsheet shown as a range.
inline constexpr const char *kDefaultRange = "B3:E18";
inline constexpr double kDefaultScrollSpeed = 60.0;
// A page whose address holds this host followed by "/spreadsheets" scrolls as a spreadsheet: the
// configuration key "spreadsheetHost", this by default.
inline constexpr const char *kSpreadsheetHostKey = "spreadsheetHost";
inline constexpr const char *kSpreadsheetHost = "docs.google.com";

// The page address of a web-page object: the embeddable form of "url" (by "type"), a published
// spreadsheet reduced to its bare sheet (and range), "https://" in front when there is no scheme.
QString pageAddress(const nlohmann::ordered_json &object);

// The address with every "ts" query item replaced by one "ts" of nowMs, so a reload misses caches.
QString refreshAddress(const QString &address, qint64 nowMs);

// Only http and https pages are opened at the top level.
bool isWebAddress(const QUrl &url);

// A number, or a text that reads as one; anything else (or a non-finite value) gives the fallback.
double numberOf(const nlohmann::ordered_json &value, double fallback);
// scrollSpeed in pixels per second; 60 when absent or unreadable.
double scrollSpeedOf(const nlohmann::ordered_json &object);
// refreshIntervalSeconds as whole seconds (numeric texts read, fractions cut); 0 when unreadable or
// negative. Capped at a day: the timers count milliseconds in an int.
int refreshIntervalOf(const nlohmann::ordered_json &object);

bool isSpreadsheetPage(const QString &address);

// The scripts run in a finished page. Each returns "ok", or "error: " and the reason.
QString pageScrollScript(double pixelsPerSecond);
QString sheetScrollScript(double pixelsPerSecond);

// Key of a page placed on a canvas: "template_web_" + elementId, else "web_" + top_left_width_height
// as whole numbers.
QString canvasKey(const nlohmann::ordered_json &object, std::optional<double> top, std::optional<double> left,
                  std::optional<double> width, std::optional<double> height);

enum class QrCorner { BottomRight, BottomLeft, TopLeft, TopRight };
// Any text other than the three named corners is bottom-right.
QrCorner qrCornerOf(const QString &position);

// Where the QR picture goes, in the coordinates of the page's box.
struct QrLayout {
    QRectF frame;       // the whole overlay
    QRectF picture;     // the picture inside it, relative to frame
    qreal iconSize = 0; // the grey icon shown when the picture cannot be loaded
    bool card = false;  // white rounded card behind the picture
    qreal radius = 0;
};
// Over a full-screen page of the given size.
QrLayout qrCodeWidgetLayout(QSizeF screen, QrCorner corner);
// Over a page placed on a canvas in a box of the given size.
QrLayout qrCodeOverlayLayout(QSizeF box, QrCorner corner);

// The picture's address: the server's scheme, host and port followed by the path. None when the
// result would point at another host or port (a path like "@elsewhere/x") or is no web address.
std::optional<QUrl> qrPictureUrl(const QString &scheme, const QString &host, const QString &port, const QString &path);

} // namespace WebPage
