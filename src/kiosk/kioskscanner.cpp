/*
 * Gathers key presses across the application into a buffer, hands the finished text to a callback,
 * and reads a booking reference out of such a text. start puts an event filter on the application
 * object, onKey fills the buffer, and Enter, Tab or the quiet timer lead to finish, which empties
 * it. The functions after the class keep no state and need no scanner; referenceOfScan joins them
 * by reading the reference and logging it beside the shortened scan.
 */
#include "kiosk/kioskscanner.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QUrlQuery>

#include "base/clock.h"
#include "base/jsontext.h"
#include "kiosk/kioskjson.h"

namespace kiosk {

namespace {

// Order is priority: an earlier name wins over a later one wherever each stands in the scan.
constexpr const char *kReferenceKeys[] = {"bookingReference", "bookingRef", "reference", "ref", "code", "booking"};

// An address whose scheme starts with "http", as a scan may carry one.
std::optional<QUrl> webAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().toLower().startsWith(QLatin1String("http")))
        return std::nullopt;
    return url;
}

// Query items percent-decoded, "+" read as a blank as forms send it.
QList<QPair<QString, QString>> queryItems(const QUrl &url)
{
    // Blanks are put in while the query is still encoded, so a literal plus sent as %2B survives:
    // "a+b%2Bc" becomes "a b+c".
    QString query = url.query(QUrl::FullyEncoded);
    query.replace(QLatin1Char('+'), QLatin1String("%20"));
    return QUrlQuery(query).queryItems(QUrl::FullyDecoded);
}

} // namespace

KioskScanner::KioskScanner(std::function<bool()> active, std::function<void(const QString &)> onScan, Clock *clock,
                           QObject *parent)
    : QObject(parent), m_active(std::move(active)), m_onScan(std::move(onScan))
{
    m_gap = (clock ? clock : Clock::instance())->createTimer(this);
    m_gap->setSingleShot(true);
    connect(m_gap, &ClockTimer::timeout, this, &KioskScanner::finish);
}

KioskScanner::~KioskScanner()
{
    stop();
}

void KioskScanner::start()
{
    if (m_started || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_started = true;
}

void KioskScanner::stop()
{
    if (!m_started)
        return;
    // The application object may already be gone when a scanner is destroyed late.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_started = false;
    m_gap->stop();
    m_buffer.clear();
}

bool KioskScanner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return onKey(*static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

bool KioskScanner::onKey(const QKeyEvent &event)
{
    // A missing active test counts as inactive. Dropping the buffer keeps half a scan from joining
    // the next one; a timer still running then finds nothing to deliver.
    if (!m_active || !m_active()) {
        m_buffer.clear();
        return false;
    }
    // A press and its repeats count; the release of a gathered key is swallowed with it.
    if (event.type() != QEvent::KeyPress)
        return true;
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
        finish();
        return true;
    }
    // Keys without text, such as Shift, and control characters, such as Escape, still reach the
    // views and leave the buffer as it is.
    const QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() < 32)
        return false;
    m_buffer += text;
    // Each character restarts the wait, so the gap is measured from the last key and not from the
    // start of the scan.
    m_gap->stop();
    m_gap->start(kGapMs);
    return true;
}

void KioskScanner::finish()
{
    m_gap->stop();
    // Copied and cleared before the callback runs, so keys arriving during it begin a new scan. A
    // blank buffer is dropped, which makes a lone Enter harmless here.
    const QString text = m_buffer;
    m_buffer.clear();
    if (!text.trimmed().isEmpty() && m_onScan)
        m_onScan(text);
}

QString bookingReferenceFromScan(const QString &scanned)
{
    const QString text = scanned.trimmed();
    if (text.isEmpty())
        return QString();
    // JSON that fails to parse or has no filled key falls through to the end: {"id": "7"} comes
    // back whole as {"id":"7"}.
    if (text.startsWith(QLatin1Char('{'))) {
        const auto object = parseJsonObject(text.toUtf8());
        if (object) {
            for (const char *key : kReferenceKeys) {
                const auto found = object->find(key);
                if (found == object->end())
                    continue;
                const QString value = strOf(*found).trimmed();
                if (!value.isEmpty())
                    return value;
            }
        }
    }
    if (const auto url = webAddress(text)) {
        const auto items = queryItems(*url);
        // Names are compared without regard to case, and the key list decides, not the query
        // order: "code=A1&REF=B2" gives B2.
        for (const char *key : kReferenceKeys) {
            const QString name = QString::fromLatin1(key).toLower();
            for (const auto &[itemName, value] : items) {
                if (itemName.toLower() == name && !value.trimmed().isEmpty())
                    return value.trimmed();
            }
        }
        const QStringList segments = url->path(QUrl::FullyDecoded).split(QLatin1Char('/'));
        // Walked from the end past blank segments, so the path "/b/AB12/" gives AB12.
        for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
            if (!it->trimmed().isEmpty())
                return it->trimmed();
        }
        return QString();
    }
    QString compact;
    for (const QChar c : text) {
        if (!c.isSpace())
            compact += c;
    }
    return compact;
}

QString scanForLog(const QString &scanned)
{
    const auto url = webAddress(scanned.trimmed());
    if (!url || !url->hasQuery())
        return scanned;
    // A booking link may carry tokens in its query: the log keeps the names only.
    QStringList parts;
    // Split while still encoded, so a %26 inside a value does not start a new item. "ref=AB12&x"
    // is shown as "ref=…&x".
    for (const QString &item : url->query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        parts << (eq < 0 ? item : item.left(eq) + QStringLiteral("=…"));
    }
    // The fragment is taken off here because it has to follow the rebuilt query.
    const QUrl base = url->adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemovePassword);
    QString shown = base.toString(QUrl::FullyEncoded) + QLatin1Char('?') + parts.join(QLatin1Char('&'));
    if (url->hasFragment())
        shown += QLatin1Char('#') + url->fragment(QUrl::FullyEncoded);
    return shown;
}

QString scanLogLine(const QString &scanned, const QString &reference)
{
    return QStringLiteral("📷 QMS kiosk: scanned \"") + scanForLog(scanned) + QStringLiteral("\" → \"") + reference +
           QLatin1Char('"');
}

QString referenceOfScan(const QString &scanned, const LogSink &log)
{
    const QString reference = bookingReferenceFromScan(scanned);
    logTo(log, scanLogLine(scanned, reference), 2);
    return reference;
}

} // namespace kiosk
