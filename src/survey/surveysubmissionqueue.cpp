/*
 * Takes each survey submission from a caller to the server and keeps it until there is a final
 * answer. enqueue stores a row in the box and starts syncNow, whose drain hands pending rows one
 * by one to sendRow; the outcome decides whether a row is removed, kept for another try or marked
 * failed. Rows the box refused wait in m_held, and drainHeld handles them before the box rows.
 * State can change at every co_await, so the coroutines watch the queue through a QPointer and
 * look held rows up again by id. Box access depends on initializeNow having succeeded, which
 * isReady reports.
 */
#include "survey/surveysubmissionqueue.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "storage/recordstore.h"
#include "survey/submissionpayload.h"

namespace {

using Json = nlohmann::ordered_json;

// Not owned. instance() dereferences it for as long as it is set, so whoever installs a queue must
// call setInstance(nullptr) before destroying it.
SurveySubmissionQueue *g_override = nullptr;

QString id8(const PendingSurveySubmission &row)
{
    return row.id.left(8);
}

// toStdString encodes as UTF-8, which is why the catch blocks below read what() back with
// QString::fromUtf8.
[[noreturn]] void throwError(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

// m_useGlobalStore remembers that no store was given. m_store alone could not tell this apart from
// a given store that has since been destroyed, and that case must end in an error rather than a
// switch to the global store.
SurveySubmissionQueue::SurveySubmissionQueue(RecordStore *store, std::unique_ptr<SurveySubmissionService> service,
                                             QObject *parent)
    : QObject(parent), m_useGlobalStore(store == nullptr), m_store(store), m_service(std::move(service))
{
    if (!m_service)
        m_service = std::make_unique<SurveySubmissionService>();
}

SurveySubmissionQueue::~SurveySubmissionQueue() = default;

SurveySubmissionQueue &SurveySubmissionQueue::instance()
{
    if (g_override)
        return *g_override;
    // Lives with the application object; the HTTP client inside must not outlive it.
    static QPointer<SurveySubmissionQueue> builtIn;
    // The pointer turns null when the application object deletes the queue, so a later application
    // object in the same process gets a fresh one. The application object must exist by the first
    // call, or the queue has no parent to delete it.
    if (!builtIn)
        builtIn = new SurveySubmissionQueue(nullptr, {}, QCoreApplication::instance());
    return *builtIn;
}

void SurveySubmissionQueue::setInstance(SurveySubmissionQueue *queue)
{
    g_override = queue;
}

// Both parts matter: m_store clears itself when the store is destroyed, while m_box is a plain
// pointer that would go on pointing at the store's deleted box.
bool SurveySubmissionQueue::isReady() const
{
    return m_box && m_store;
}

// ---------------------------------------------------------------------------------------------
// Set-up

QCoro::Task<> SurveySubmissionQueue::initialize()
{
    // The set-up never waits, so no second caller can find it half done.
    if (!isReady())
        initializeNow();
    co_return;
}

// The checks come before the assignments, so a throw leaves isReady() false and the next attempt
// starts from the beginning. The global store is looked up on each attempt, which lets one that
// appears later be picked up.
void SurveySubmissionQueue::initializeNow()
{
    RecordStore *store = m_useGlobalStore ? RecordStore::instance() : m_store.data();
    if (!store)
        throwError(QStringLiteral("The record store is gone"));
    RecordBox *box = store->box(QString::fromLatin1(kBoxName));
    if (!box)
        throwError(store->lastError());
    if (box->count() < 0)
        throwError(box->lastError());
    // From here on isReady() holds. The purge and the counts below need that, because rows()
    // returns an empty list until then.
    m_store = store;
    m_box = box;

    purgeSyncedRows();
    startSyncTimer();
    safePrint(QStringLiteral("📦 SurveySubmissionQueue ready — ") + QString::number(pendingCount()) +
              QStringLiteral(" pending, ") + QString::number(failedCount()) + QStringLiteral(" failed"));
    // Picks up rows left by an earlier run. When drainHeld triggered this set-up, a sync is
    // already running, and the call just makes it go round once more.
    UncaughtErrors::runDetached(syncNow());
}

// Completes deliveries whose delete failed, since sendRow marks a row synced before removing it. A
// failure here is logged and not thrown: a synced row no longer counts as pending, so leaving it
// must not block the set-up.
void SurveySubmissionQueue::purgeSyncedRows()
{
    QStringList synced;
    for (const PendingSurveySubmission &row : rows()) {
        if (row.synced)
            synced.append(row.id);
    }
    if (synced.isEmpty())
        return;
    if (!m_box->removeMany(synced)) {
        safePrint(QStringLiteral("⚠️ Could not remove already-synced survey submissions: ") + m_box->lastError(),
                  2);
        return;
    }
    safePrint(QStringLiteral("🧹 Removed ") + QString::number(synced.size()) +
              QStringLiteral(" already-synced survey submissions"));
}

void SurveySubmissionQueue::startSyncTimer()
{
    // A timer already exists when submit started one without a box and the box opened later. That
    // can happen inside the old timer's own timeout signal (syncNow, drainHeld, initializeNow), so
    // it is deleted later and not on the spot.
    if (m_syncTimer) {
        m_syncTimer->stop();
        m_syncTimer->deleteLater();
    }
    m_syncTimer = Clock::instance()->createTimer(this);
    connect(m_syncTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(syncNow()); });
    m_syncTimer->start(kSyncIntervalMs);
}

// ---------------------------------------------------------------------------------------------
// Rows

std::vector<PendingSurveySubmission> SurveySubmissionQueue::rows() const
{
    std::vector<PendingSurveySubmission> out;
    if (!isReady())
        return out;
    // This loop runs for every sync and every count, so an unreadable key is remembered and logged
    // once per queue object instead of each time.
    for (const RecordBox::Entry &entry : m_box->entries()) {
        QString error;
        if (auto row = PendingSurveySubmission::fromStored(entry.value, &error)) {
            out.push_back(std::move(*row));
        } else if (!m_reportedUnreadable.contains(entry.key)) {
            // Left in place: it may be readable by a later build, and nothing is ever thrown away.
            m_reportedUnreadable.insert(entry.key);
            safePrint(QStringLiteral("⚠️ Skipped unreadable survey submission record ") + entry.key +
                          QStringLiteral(": ") + error,
                      2);
        }
    }
    return out;
}

int SurveySubmissionQueue::pendingCount() const
{
    const auto all = rows();
    return int(std::count_if(all.begin(), all.end(), [](const auto &row) { return row.isPending(); }));
}

int SurveySubmissionQueue::failedCount() const
{
    const auto all = rows();
    return int(std::count_if(all.begin(), all.end(), [](const auto &row) { return row.failed; }));
}

// The id is both the row's key in the box and the id stamped on every send, so it stays the same
// across retries. The payload is kept as unstamped JSON text; sendRow stamps a decoded copy.
PendingSurveySubmission SurveySubmissionQueue::newRow(const nlohmann::ordered_json &payload) const
{
    PendingSurveySubmission row;
    row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.surveyId = readString(readObject(payload, "submission"), "surveyId");
    row.payload = jsonToQString(payload);
    row.createdAt = Clock::instance()->nowUtc();
    return row;
}

void SurveySubmissionQueue::storeRow(const PendingSurveySubmission &row)
{
    if (!isReady())
        throwError(QStringLiteral("The record store is not open"));
    if (!m_box->put(row.id, row.toStored()))
        throwError(m_box->lastError());
}

void SurveySubmissionQueue::keepRow(const PendingSurveySubmission &row, bool held)
{
    if (!held) {
        storeRow(row);
        return;
    }
    // The row may be missing because drainHeld moved it into the box while the send was under way.
    // The stored copy is then the one to retry, and adding the row here again would keep it twice.
    const auto it = std::find_if(m_held.begin(), m_held.end(), [&](const auto &kept) { return kept.id == row.id; });
    if (it == m_held.end())
        return;
    // m_held is a list of rows to retry, so a given-up row leaves it. A given-up row in the box
    // stays there with its failed flag and is counted by failedCount.
    if (row.failed)
        m_held.erase(it);
    else
        *it = row;
}

void SurveySubmissionQueue::forgetHeld(const QString &id)
{
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [&](const auto &row) { return row.id == id; }),
                 m_held.end());
}

// ---------------------------------------------------------------------------------------------
// Submitting

QCoro::Task<QString> SurveySubmissionQueue::enqueue(nlohmann::ordered_json payload)
{
    // A failed set-up throws from here, before any row exists; submit catches that and falls back
    // to a direct send.
    co_await initialize();
    const PendingSurveySubmission row = newRow(payload);
    storeRow(row);
    safePrint(QStringLiteral("📥 Queued survey submission ") + id8(row) + QStringLiteral(" (") +
              QString::number(pendingCount()) + QStringLiteral(" pending)"));
    // If a sync is already running, its list of rows was taken before this one was stored; the
    // call makes it go round again and find the new row.
    UncaughtErrors::runDetached(syncNow());
    co_return row.id;
}

QCoro::Task<bool> SurveySubmissionQueue::submit(nlohmann::ordered_json payload)
{
    const QPointer<SurveySubmissionQueue> self(this);
    QString error;
    try {
        // The payload is copied, not moved, because the fallback below builds a new row from it
        // when this throws.
        co_await enqueue(payload);
        co_return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = UncaughtErrors::describe(std::current_exception());
    }
    if (!self)
        co_return false;

    safePrint(QStringLiteral("❌ Could not queue survey submission locally: ") + error +
                  QStringLiteral(" — sending directly"),
              1);
    PendingSurveySubmission row = newRow(payload);
    // Listed before the send, so that keepRow and forgetHeld can find the row by its id when the
    // answer arrives, and so that a sync running meanwhile can store it.
    m_held.push_back(row);
    const SubmissionOutcome outcome = co_await sendRow(row, true);
    if (!self || outcome == SubmissionOutcome::delivered)
        co_return outcome == SubmissionOutcome::delivered;

    // sendRow worked on its own copy, so the error text is in the list entry and not in the local
    // row. No entry means the row went to the box or was given up.
    const auto kept = std::find_if(m_held.begin(), m_held.end(), [&](const auto &held) { return held.id == row.id; });
    if (kept != m_held.end()) {
        safePrint(QStringLiteral("⚠️ Survey submission ") + id8(row) +
                      QStringLiteral(" was neither stored nor sent — kept in memory and tried again: ") +
                      kept->lastError.value_or(QString()),
                  1);
        // Without a box the set-up never started the periodic sync.
        if (!m_syncTimer)
            startSyncTimer();
    }
    co_return false;
}

// ---------------------------------------------------------------------------------------------
// Syncing

QCoro::Task<> SurveySubmissionQueue::syncNow()
{
    // Held rows alone are reason enough to go on, because drainHeld also retries the set-up of the
    // box.
    if (!isReady() && m_held.empty())
        co_return;
    if (m_syncing) {
        m_syncAgain = true;
        co_return;
    }
    const QPointer<SurveySubmissionQueue> self(this);
    m_syncing = true;
    QString error;
    try {
        do {
            // Cleared before the round, so a request made while drain is suspended survives to the
            // loop condition. Nothing suspends between that check and the reset of m_syncing, so
            // no request slips in between.
            m_syncAgain = false;
            co_await drain();
            if (!self)
                co_return;
        } while (m_syncAgain);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = UncaughtErrors::describe(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isNull())
        safePrint(QStringLiteral("❌ Survey sync error: ") + error, 1);
    m_syncing = false;
}

QCoro::Task<> SurveySubmissionQueue::drain()
{
    const QPointer<SurveySubmissionQueue> self(this);
    // Held rows go first. If one comes back retryable the round ends here, without trying the box
    // rows as well.
    if (!m_held.empty()) {
        const bool goOn = co_await drainHeld();
        if (!self || !goOn)
            co_return;
    }
    if (!isReady())
        co_return;

    // A snapshot: rows stored while a send is awaited are not in it and are reached by the extra
    // round their enqueue asks for.
    std::vector<PendingSurveySubmission> pending;
    for (PendingSurveySubmission &row : rows()) {
        if (row.isPending())
            pending.push_back(std::move(row));
    }
    if (pending.empty())
        co_return;
    // Stable, so rows with the same creation time keep the box's order.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    safePrint(QStringLiteral("📡 Syncing ") + QString::number(pending.size()) +
              QStringLiteral(" survey submission(s)..."));

    for (PendingSurveySubmission &row : pending) {
        const SubmissionOutcome outcome = co_await sendRow(std::move(row), false);
        if (!self)
            co_return;
        // One retryable outcome ends the round: with three rows and the second retryable, the
        // third is not tried and both stay pending. A rejected row does not stop the ones behind
        // it.
        if (outcome == SubmissionOutcome::retryable) {
            safePrint(QStringLiteral("📴 Survey sync paused — ") + QString::number(pendingCount()) +
                          QStringLiteral(" still queued"),
                      2);
            co_return;
        }
    }
}

QCoro::Task<bool> SurveySubmissionQueue::drainHeld()
{
    const QPointer<SurveySubmissionQueue> self(this);
    // Where they belong first: the box, once it opens and takes them.
    if (!isReady()) {
        try {
            initializeNow();
        } catch (const std::exception &) {
            // Still refused; they go out directly below.
        }
    }
    if (isReady()) {
        // Moves rows from the front and stops at the first refusal, so the rest keep their order.
        // A row is erased only after the box took it, and the log line comes before the erase
        // because row refers into the list.
        while (!m_held.empty()) {
            const PendingSurveySubmission &row = m_held.front();
            if (!m_box->put(row.id, row.toStored()))
                break;
            safePrint(QStringLiteral("📥 Queued survey submission ") + id8(row) +
                      QStringLiteral(" that was kept in memory"));
            m_held.erase(m_held.begin());
        }
    }
    // Everything is in the box now, and drain goes on to send it from there in the same round.
    if (m_held.empty())
        co_return true;

    // Iterators into m_held do not survive a co_await, since submit may append and a finished send
    // may erase. The ids are copied and looked up again before each send, and ids that are gone
    // are skipped.
    QStringList ids;
    for (const PendingSurveySubmission &row : m_held)
        ids.append(row.id);
    for (const QString &id : ids) {
        const auto it = std::find_if(m_held.begin(), m_held.end(), [&](const auto &row) { return row.id == id; });
        if (it == m_held.end())
            continue;
        const SubmissionOutcome outcome = co_await sendRow(*it, true);
        if (!self)
            co_return false;
        if (outcome == SubmissionOutcome::retryable) {
            safePrint(QStringLiteral("📴 Survey sync paused — ") + QString::number(heldCount()) +
                          QStringLiteral(" kept in memory"),
                      2);
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<SubmissionOutcome> SurveySubmissionQueue::sendRow(PendingSurveySubmission row, bool held)
{
    const QPointer<SurveySubmissionQueue> self(this);
    QString parseError;
    const auto decoded = parseJsonObject(row.payload.toUtf8(), &parseError);
    // Text that cannot be parsed will not improve with retries, so the row fails at once without
    // using an attempt. Returning rejected lets the sync move on to the next row.
    if (!decoded) {
        row.failed = true;
        row.lastError = QStringLiteral("Corrupt payload: ") + parseError;
        safePrint(QStringLiteral("⛔ Survey submission ") + id8(row) + QStringLiteral(" given up: ") + *row.lastError,
                  1);
        keepRow(row, held);
        co_return SubmissionOutcome::rejected;
    }

    // Read before the increment: the first send has attempts 0 and goes out as not offline, the
    // second has 1 and every later one counts as offline.
    const bool offline = row.attempts > 0;
    row.attempts += 1;
    row.lastAttemptAt = Clock::instance()->nowUtc();
    const SubmissionResult result =
        co_await m_service->submit(stampForSend(*decoded, offline, row.id, Clock::instance()->nowUtc()));
    if (!self)
        co_return result.outcome;
    // The store may have been destroyed during the await, taking the box with it, so m_box must
    // not be touched before this check. Held rows do not need the box.
    if (!held && !isReady())
        throwError(QStringLiteral("The record store is gone"));

    switch (result.outcome) {
    case SubmissionOutcome::delivered:
        row.markAsSynced();
        if (held) {
            forgetHeld(row.id);
        } else {
            // Marked first: should the delete fail, the next start removes the row unsent.
            m_box->put(row.id, row.toStored());
            if (!m_box->remove(row.id))
                throwError(m_box->lastError());
        }
        safePrint(QStringLiteral("✅ Survey submission ") + id8(row) + QStringLiteral(" synced (attempt ") +
                  QString::number(row.attempts) + QLatin1Char(')'));
        co_return SubmissionOutcome::delivered;
    case SubmissionOutcome::rejected:
        row.lastError = QStringLiteral("HTTP ") +
                        (result.statusCode ? QString::number(*result.statusCode) : QStringLiteral("?")) +
                        QStringLiteral(": ") + result.message.value_or(QString());
        // attempts also counts retryable sends. A row that met four outages is given up at its
        // first refusal (attempts 5), while one refused from the start gets five tries; until then
        // it stays pending.
        if (row.attempts >= kMaxRejections) {
            row.failed = true;
            safePrint(QStringLiteral("⛔ Survey submission ") + id8(row) + QStringLiteral(" rejected ") +
                          QString::number(row.attempts) + QStringLiteral("x — giving up: ") + *row.lastError,
                      1);
        }
        break;
    // No limit applies here: however high attempts climbs, an outage alone does not mark the row
    // failed.
    case SubmissionOutcome::retryable:
        row.lastError = result.message.value_or(QString());
        break;
    }
    keepRow(row, held);
    co_return result.outcome;
}
