/*
 * Carries input changes from the view to a new layout, and a tap on the code to the clipboard and
 * a toast. Input setters drop unchanged values, store the new one, emit their own signal and,
 * except for mounted, call rebuild(). copyCode() takes its toast direction and a log level from
 * the last layout, writes through the installed writer or the system clipboard, and reports
 * through showToast(), whose timer later calls hideToast(). The clipboard writer is the only state
 * shared between models.
 */
#include "render/statusscreenmodel.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "base/clock.h"

namespace {

// Returns nullopt on success, otherwise the error text that copyCode logs. The cast comes first
// because QGuiApplication::clipboard() may only be used with a GUI application object, not with a
// plain QCoreApplication.
std::optional<QString> writeSystemClipboard(const QString &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QStringLiteral("no clipboard without a GUI application");
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QStringLiteral("no system clipboard");
    clipboard->setText(text, QClipboard::Clipboard);
    // Some platforms refuse silently; reading back tells us.
    if (clipboard->text(QClipboard::Clipboard) != text)
        return QStringLiteral("the clipboard did not keep the text");
    return std::nullopt;
}

// An empty function selects writeSystemClipboard.
StatusScreenModel::ClipboardWriter g_clipboardWriter;

} // namespace

StatusScreenModel::StatusScreenModel(QObject *parent) : QObject(parent) {}

StatusScreenModel::~StatusScreenModel() = default;

void StatusScreenModel::setKind(const QString &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
    rebuild();
}

QVariant StatusScreenModel::registryId() const
{
    return m_registryId ? QVariant(*m_registryId) : QVariant();
}

void StatusScreenModel::setRegistryId(const QVariant &id)
{
    std::optional<QString> value;
    // Undefined and null both become an absent id. Other values are converted to text, so the
    // number 42 is stored as "42".
    if (id.isValid() && !id.isNull())
        value = id.toString();
    if (value == m_registryId)
        return;
    m_registryId = std::move(value);
    Q_EMIT registryIdChanged();
    rebuild();
}

void StatusScreenModel::setQrPath(const QString &path)
{
    if (path == m_qrPath)
        return;
    m_qrPath = path;
    Q_EMIT qrPathChanged();
    rebuild();
}

void StatusScreenModel::setViewWidth(qreal width)
{
    // qFuzzyCompare is relative and does not work when one value is 0, which is the initial size;
    // adding 1 to both sides avoids that.
    if (qFuzzyCompare(width + 1, m_viewWidth + 1))
        return;
    m_viewWidth = width;
    Q_EMIT viewSizeChanged();
    rebuild();
}

void StatusScreenModel::setViewHeight(qreal height)
{
    if (qFuzzyCompare(height + 1, m_viewHeight + 1))
        return;
    m_viewHeight = height;
    Q_EMIT viewSizeChanged();
    rebuild();
}

void StatusScreenModel::setMounted(bool mounted)
{
    if (mounted == m_mounted)
        return;
    m_mounted = mounted;
    // No rebuild follows, since the layout does not depend on this value.
    Q_EMIT mountedChanged();
}

void StatusScreenModel::classBegin()
{
    // QML sets the inputs one by one: build once they are all in.
    m_complete = false;
}

void StatusScreenModel::componentComplete()
{
    m_complete = true;
    rebuild();
}

void StatusScreenModel::rebuild()
{
    // An early return keeps the previous layout, so a view that shrinks to nothing still reads the
    // values of its last real size.
    if (!m_complete || m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    auto kind = statusScreenKindFromString(m_kind);
    if (!kind) {
        safePrint(QStringLiteral("⚠️ Unknown status screen kind: ") + m_kind + QStringLiteral(", showing connect"),
                  2);
        kind = StatusScreenKind::Connect;
    }
    const ScreenBuilder builder(m_registryId, m_qrPath, AppConfig::brandingImage());
    m_layout = builder.build(*kind, QSizeF(m_viewWidth, m_viewHeight));
    Q_EMIT layoutChanged();
}

void StatusScreenModel::copyCode()
{
    safePrint("👉 Tap detected", 3);
    safePrint(QStringLiteral("👉 registryId value: ") + (m_registryId ? *m_registryId : QStringLiteral("null")), 3);
    // Taken before the clipboard write, so the outcome is reported by the layout that was tapped
    // even if a rebuild happens meanwhile. Before the first build these are the defaults 2 and
    // false.
    const int notMountedLevel = m_layout.notMountedLevel;
    const bool leftToRight = m_layout.toastLeftToRight;

    std::optional<QString> error;
    if (!m_registryId) {
        error = QStringLiteral("no registration id to copy");
    } else {
        safePrint("📋 Writing registryId to clipboard", 3);
        error = g_clipboardWriter ? g_clipboardWriter(*m_registryId) : writeSystemClipboard(*m_registryId);
    }

    if (!error) {
        safePrint("✅ registryId copied to clipboard", 3);
        // The copy itself has already happened; an unmounted view only loses the toast, and the
        // closing log line is skipped too.
        if (!m_mounted) {
            safePrint("⚠️ Context is not mounted anymore", notMountedLevel);
            return;
        }
        safePrint("📣 Showing success snackbar", 3);
        showToast(AppConfig::copySuccess(), kSuccessToastMs, leftToRight);
    } else {
        safePrint(QStringLiteral("❌ Clipboard ERROR: ") + *error, 1);
        safePrint(QStringLiteral("📍 StackTrace: StatusScreenModel::copyCode"), 1);
        if (!m_mounted) {
            safePrint("⚠️ Context not mounted in catch", 2);
            return;
        }
        safePrint("📣 Showing failure snackbar", 3);
        showToast(QStringLiteral("Failed to copy"), kFailureToastMs, leftToRight);
    }
    safePrint("🏁 onTap finished", 3);
}

void StatusScreenModel::showToast(const QString &text, qint64 durationMs, bool leftToRight)
{
    // A new toast replaces the one on screen and gets its full time.
    m_toastTimer.reset(Clock::instance()->createTimer(nullptr));
    // The timer was created without a parent, so m_toastTimer is its sole owner. Destroying the
    // previous timer also drops its connection, so an old timeout cannot hide the new toast early.
    m_toastTimer->setSingleShot(true);
    connect(m_toastTimer.get(), &ClockTimer::timeout, this, &StatusScreenModel::hideToast);
    m_toastText = text;
    m_toastLeftToRight = leftToRight;
    m_toastVisible = true;
    Q_EMIT toastChanged();
    m_toastTimer->start(durationMs);
}

void StatusScreenModel::hideToast()
{
    // Keeps toastChanged from being emitted when nothing is visible.
    if (!m_toastVisible)
        return;
    m_toastVisible = false;
    Q_EMIT toastChanged();
}

bool StatusScreenModel::toastMirrored() const
{
    return !m_toastLeftToRight && QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

void StatusScreenModel::setClipboardWriterForTests(ClipboardWriter writer)
{
    g_clipboardWriter = std::move(writer);
}
