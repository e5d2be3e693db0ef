#include "render/sharedwebviewpage.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#include "base/jsontext.h"
#include "core/appconfig.h"
#include "core/networkhelpers.h"

namespace WebPage {

namespace {

constexpr int kMaxRefreshSeconds = 24 * 60 * 60;

// Runs a script body inside a guard, so a throwing page answers with the reason instead of nothing.
QString guarded(const QString &body)
{
    return QStringLiteral("(function () {\n try {\n") + body +
           QStringLiteral("\n  return 'ok';\n } catch (e) {\n  return 'error: ' + e;\n }\n})();");
}

QString jsNumber(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

QString pageAddress(const nlohmann::ordered_json &object)
{
    const nlohmann::ordered_json url = object.is_object() && object.contains("url") ? object["url"] : nullptr;
    std::optional<QString> type;
    if (object.is_object() && object.contains("type") && !object["type"].is_null())
        type = readString(object, "type");
    QString address = resolveEmbedUrl(url, type);

    if (address.contains(QLatin1String("pubhtml"))) {
        const qsizetype query = address.indexOf(QLatin1Char('?'));
        if (query >= 0)
            address.truncate(query);
        address += QStringLiteral("?gid=0&widget=false&chrome=false");
        const QString range = readString(object, "range", QString::fromLatin1(kDefaultRange));
        if (readBool(object, "isRange", false) && !range.isEmpty()) {
            // The range is one query value: "&" or "#" in it must not start another part.
            address += QStringLiteral("&range=") + QString::fromLatin1(QUrl::toPercentEncoding(range, ":!$'()*+,;"));
        }
    } else if (!address.startsWith(QLatin1String("http"))) {
        address.prepend(QStringLiteral("https://"));
    }
    return address;
}

QString refreshAddress(const QString &address, qint64 nowMs)
{
    QUrl url(address);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("ts"));
    query.addQueryItem(QStringLiteral("ts"), QString::number(nowMs));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

double numberOf(const nlohmann::ordered_json &value, double fallback)
{
    double number = fallback;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            return fallback;
    }
    return std::isfinite(number) ? number : fallback;
}

double scrollSpeedOf(const nlohmann::ordered_json &object)
{
    if (!object.is_object() || !object.contains("scrollSpeed"))
        return kDefaultScrollSpeed;
    return numberOf(object["scrollSpeed"], kDefaultScrollSpeed);
}

int refreshIntervalOf(const nlohmann::ordered_json &object)
{
    if (!object.is_object() || !object.contains("refreshIntervalSeconds"))
        return 0;
    const double seconds = std::trunc(numberOf(object["refreshIntervalSeconds"], 0));
    return seconds <= 0 ? 0 : static_cast<int>(std::min<double>(seconds, kMaxRefreshSeconds));
}

bool isSpreadsheetPage(const QString &address)
{
    const QString host =
        AppConfig::get(QString::fromLatin1(kSpreadsheetHostKey), QString::fromLatin1(kSpreadsheetHost));
    return address.contains(host + QStringLiteral("/spreadsheets")) || address.contains(QLatin1String("pubhtml"));
}

QString pageScrollScript(double pixelsPerSecond)
{
    // Whole pixels move at once and the fraction waits in the accumulator; a page that fits the
    // window (50 px of slack) stays still; at the end it jumps to the top and rests 1.5 s.
    const QString body = QStringLiteral(R"(
  if (window.__pageScroll) window.__pageScroll.stopped = true;
  var state = { stopped: false };
  window.__pageScroll = state;
  var speed = %1;
  var acc = 0, last = null, pauseUntil = 0;
  function frame(t) {
   if (state.stopped) return;
   var gap = last === null ? 0 : t - last;
   last = t;
   var doc = document.scrollingElement || document.documentElement;
   var range = doc.scrollHeight - window.innerHeight;
   if (range <= 50 || t < pauseUntil) { requestAnimationFrame(frame); return; }
   acc += speed / 1000 * gap;
   var whole = Math.trunc(acc);
   if (whole !== 0) { window.scrollBy(0, whole); acc -= whole; }
   if (window.scrollY >= range - 2) { window.scrollTo(0, 0); acc = 0; pauseUntil = t + 1500; }
   requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);)")
                             .arg(jsNumber(pixelsPerSecond));
    return guarded(body);
}

QString sheetScrollScript(double pixelsPerSecond)
{
    // Published sheets scroll inside #sheet0 when it scrolls at all, else the window moves.
    const QString body = QStringLiteral(R"(
  var style = document.createElement('style');
  style.textContent = 'html, body, #sheets-viewport, #docs-editor, .grid-container, #sheet0 {' +
   ' overflow: visible !important; height: auto !important; position: relative !important; }' +
   ' #top-bar, #header, .docs-sheet-tab-container { display: none !important; }';
  (document.head || document.documentElement).appendChild(style);
  if (window.__pageScroll) window.__pageScroll.stopped = true;
  var state = { stopped: false };
  window.__pageScroll = state;
  var speed = %1 * 0.7;
  var acc = 0, last = null, pauseUntil = 0;
  function frame(t) {
   if (state.stopped) return;
   var gap = last === null ? 0 : t - last;
   last = t;
   if (gap > 100) gap = 16;
   var range = document.body.offsetHeight - window.innerHeight;
   if (range <= 30 || t < pauseUntil) { requestAnimationFrame(frame); return; }
   acc += speed / 1000 * gap;
   var whole = Math.trunc(acc);
   if (whole !== 0) {
    var sheet = document.getElementById('sheet0');
    var moved = false;
    if (sheet) {
     var before = sheet.scrollTop;
     sheet.scrollTop = before + whole;
     moved = Math.abs(sheet.scrollTop - before) > 0.5;
    }
    if (!moved) window.scrollBy(0, whole);
    acc -= whole;
   }
   if (window.scrollY >= range - 5) {
    window.scrollTo(0, 0);
    var top = document.getElementById('sheet0');
    if (top) top.scrollTop = 0;
    acc = 0;
    pauseUntil = t + 1500;
   }
   requestAnimationFrame(frame);
  }
  setTimeout(function () { requestAnimationFrame(frame); }, 1000);)")
                             .arg(jsNumber(pixelsPerSecond));
    return guarded(body);
}

QString canvasKey(const nlohmann::ordered_json &object, std::optional<double> top, std::optional<double> left,
                  std::optional<double> width, std::optional<double> height)
{
    if (object.is_object() && object.contains("elementId") && !object["elementId"].is_null())
        return QStringLiteral("template_web_") + textForm(object["elementId"]);
    const auto whole = [](std::optional<double> v) {
        const double value = v.value_or(0);
        return std::isfinite(value) ? QString::number(static_cast<qint64>(std::trunc(value))) : QStringLiteral("0");
    };
    return QStringLiteral("web_") + whole(top) + QLatin1Char('_') + whole(left) + QLatin1Char('_') + whole(width) +
           QLatin1Char('_') + whole(height);
}

QrCorner qrCornerOf(const QString &position)
{
    if (position == QLatin1String("bottom-left"))
        return QrCorner::BottomLeft;
    if (position == QLatin1String("top-left"))
        return QrCorner::TopLeft;
    if (position == QLatin1String("top-right"))
        return QrCorner::TopRight;
    return QrCorner::BottomRight;
}

namespace {

QRectF placed(QSizeF frame, QSizeF area, QrCorner corner, qreal margin)
{
    const bool left = corner == QrCorner::BottomLeft || corner == QrCorner::TopLeft;
    const bool top = corner == QrCorner::TopLeft || corner == QrCorner::TopRight;
    const qreal x = left ? margin : area.width() - margin - frame.width();
    const qreal y = top ? margin : area.height() - margin - frame.height();
    return QRectF(QPointF(x, y), frame);
}

} // namespace

QrLayout qrCodeWidgetLayout(QSizeF screen, QrCorner corner)
{
    constexpr qreal kPadding = 6;
    QrLayout layout;
    const QSizeF picture(screen.width() * 0.15, screen.height() * 0.2);
    layout.picture = QRectF(QPointF(kPadding, kPadding), picture);
    layout.frame = placed(picture + QSizeF(2 * kPadding, 2 * kPadding), screen, corner, 16);
    layout.iconSize = screen.height() * 0.2;
    return layout;
}

QrLayout qrCodeOverlayLayout(QSizeF box, QrCorner corner)
{
    constexpr qreal kMargin = 4;
    QrLayout layout;
    const qreal side = std::min(box.width() * 0.15, box.height() * 0.2);
    layout.picture = QRectF(kMargin, kMargin, side, side);
    layout.frame = placed(QSizeF(side + 2 * kMargin, side + 2 * kMargin), box, corner, 8);
    layout.iconSize = side * 0.8;
    layout.card = true;
    layout.radius = 8;
    return layout;
}

std::optional<QUrl> qrPictureUrl(const QString &scheme, const QString &host, const QString &port, const QString &path)
{
    const QUrl url(scheme + QStringLiteral("://") + host + QLatin1Char(':') + port + path);
    const int expectedPort = port.isEmpty() ? -1 : port.toInt();
    if (!isWebAddress(url) || url.host().compare(host, Qt::CaseInsensitive) != 0 || url.port() != expectedPort ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace WebPage
