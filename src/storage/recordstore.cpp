/*
 * Keeps JSON values under text keys in named boxes, each box being one table of a single SQLite
 * file. RecordStore owns the connection and the boxes; a RecordBox runs its statements on that
 * connection and reports failures through the store. When a statement meets damage, fail() notes
 * it in m_damage, and healing(), which wraps the operations, lets repair() rescue the readable
 * rows into a new file and then runs the operation once more. Writes of several records go through
 * transactionOnce(), whose depth counter turns inner batches into savepoints and holds repairs
 * back until the outermost batch has ended.
 */
#include "storage/recordstore.h"

#include <exception>
#include <limits>
#include <set>
#include <string>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;

// Marks the tables that belong to boxes: box "notes" lives in table "box_notes". Listing and
// salvage go by this prefix and pass over other tables.
const QString kTablePrefix = QStringLiteral("box_");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;
// Rows a damaged table may still give up one by one, between the ends that read in order.
constexpr qint64 kMaxLookups = 1000000;

// Borrowed, never deleted here: it must outlive its time as the installed store.
RecordStore *g_installed = nullptr;

// Statements have to be finalized before the file can really be let go: sqlite3_close_v2 keeps a
// connection alive as long as one of its statements exists.
struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// An empty result means failure. The reason stays on the connection, so a caller that wants it
// must call fail() before running anything else there.
Statement prepare(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return {};
    }
    return Statement(raw);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Callers rely on this, since they
// pass temporaries such as key.toUtf8() that are gone before the statement is stepped.
bool bindText(sqlite3_stmt *statement, int index, const QByteArray &utf8)
{
    // constData() of an empty array is "", never null, so an empty text stays a text.
    return sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool bindText(sqlite3_stmt *statement, int index, const std::string &utf8)
{
    return sqlite3_bind_text(statement, index, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// The text is fetched before its length, because sqlite3_column_bytes then counts the bytes of the
// UTF-8 form just produced.
QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

// Parses without exceptions; an SQL NULL or malformed JSON gives nullopt. The stored text null is
// valid and gives a JSON null, not nullopt.
std::optional<Json> parseValue(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return std::nullopt;
    Json value = Json::parse(text, text + sqlite3_column_bytes(statement, column), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Escapes nothing, so a name must not contain a quote. Callers pass tables whose box part went
// through isValidBoxName().
QByteArray quoted(const QByteArray &table)
{
    return '"' + table + '"';
}

// UNIQUE on key makes SQLite create the index sqlite_autoindex_<table>_1. The upsert in putMany()
// needs that constraint, and salvage() reads the index by that name, so a change to this
// definition touches both.
QByteArray createTableSql(const QByteArray &quotedTable)
{
    // seq keeps the order of first insertion; an upsert on key leaves it unchanged.
    return "CREATE TABLE IF NOT EXISTS " + quotedTable +
           " (seq INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT NULL)";
}

// Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xff gives 11, SQLITE_CORRUPT. Busy, full disk and other errors are not damage and must not lead
// to a repair.
bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Survey answers and play records are the owner's alone. SQLite gives the journal files it
// creates the mode of the database file, so the file is made owner-only before they exist.
void makeOwnerOnly(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        QFile seed(path);
        seed.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly); // an empty file is an empty store
    }
    // The first, bare suffix stands for the database file itself. Files left by an earlier run
    // with wider permissions are tightened here too.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFileInfo::exists(file) && (QFile::permissions(file) & kGroupOrOther))
            QFile::setPermissions(file, kOwnerOnly);
    }
}

// Invalid UTF-8 inside a value is replaced rather than thrown out of a put.
std::string dumpValue(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Moves a damaged file out of the way without overwriting an earlier one; returns the new path
// or an empty text when the move failed.
QString moveAside(const QString &path)
{
    // At millisecond 1700000000000 the name ends in ".corrupt-1700000000000", then "-1" up to
    // "-99" are tried if it is taken. If all exist the rename fails, as QFile::rename does not
    // overwrite.
    const QString base = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString target = base;
    for (int n = 1; QFileInfo::exists(target) && n < 100; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return {};
    // The journal belongs to the moved file; the shared-memory index is rebuilt from it.
    for (const char *suffix : {"-wal", "-shm"}) {
        // SQLite finds a journal by the database name plus the suffix. Left under the old name, it
        // would lie beside the new database that repair() creates there.
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::rename(side, target + QLatin1String(suffix));
    }
    return target;
}

} // namespace

// The call may run twice, so it must start afresh each time, with no results carried over from the
// first run. If the repair fails, the first result is returned; damage met in the second run is
// not repaired in the same call.
template <typename Call> auto RecordStore::healing(Call call) -> decltype(call())
{
    auto result = call();
    // Inside a batch the damage is left to the outermost call, once the batch is rolled back.
    if (m_damage.isEmpty() || m_depth > 0)
        return result;
    if (!repair(m_damage))
        return result;
    return call();
}

// ---------------------------------------------------------------------------------------------
// RecordBox

RecordBox::RecordBox(RecordStore *store, QString name)
    : m_store(store), m_name(std::move(name)),
      m_table(QByteArray("\"") + (kTablePrefix + m_name).toUtf8() + QByteArray("\""))
{
}

// Creates the table on first use and remembers it in m_ready, which spares a statement on later
// calls. The flag holds for one connection: closeConnection() and deleteBox() reset it.
bool RecordBox::ensureTable() const
{
    if (!m_store->m_db)
        return m_store->failText(QStringLiteral("The record store is not open"));
    if (m_ready)
        return true;
    const QByteArray sql = createTableSql(m_table);
    if (!m_store->exec(sql.constData()))
        return false;
    m_ready = true;
    return true;
}

// The caller owns the returned statement and wraps it in a Statement at once; null means failure.
// A second failure is final, so bad SQL cannot loop here.
sqlite3_stmt *RecordBox::prepareOnTable(const QByteArray &sql) const
{
    if (!ensureTable())
        return nullptr;
    Statement statement = prepare(m_store->m_db, sql);
    if (!statement) {
        // The table may have gone behind this box's back (another connection, a rolled-back
        // batch): make it again once.
        m_ready = false;
        if (!ensureTable())
            return nullptr;
        statement = prepare(m_store->m_db, sql);
    }
    return statement.release();
}

// A batch of one, so a single put gets the same rollback and repair as putMany().
bool RecordBox::put(const QString &key, const nlohmann::ordered_json &value)
{
    return putMany({Entry{key, value}});
}

// All or nothing: the first entry that fails abandons the batch and the ones before it are undone.
// An empty list succeeds. A key that exists keeps its place, so putting a, b and then a again
// still reads back as a, b.
bool RecordBox::putMany(const std::vector<Entry> &entries)
{
    return m_store->healing([&] {
        m_store->clearError();
        if (!ensureTable())
            return false;
        // transactionOnce() and not transaction(), because healing() is already around this call
        // and repeats the table check as well as the batch.
        return m_store->transactionOnce([&] {
            Statement statement(
                prepareOnTable("INSERT INTO " + m_table +
                               " (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
            if (!statement)
                return m_store->fail(QStringLiteral("Could not write to box %1").arg(m_name));
            for (const Entry &entry : entries) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset must come first in every round.
                sqlite3_reset(statement.get());
                if (!bindText(statement.get(), 1, entry.key.toUtf8()) ||
                    !bindText(statement.get(), 2, dumpValue(entry.value)) ||
                    sqlite3_step(statement.get()) != SQLITE_DONE)
                    return m_store->fail(QStringLiteral("Could not put %1 into box %2").arg(entry.key, m_name));
            }
            return true;
        });
    });
}

// A missing key gives nullopt without reporting an error, whereas a failed read or a value that
// does not parse gives nullopt and sets lastError().
std::optional<nlohmann::ordered_json> RecordBox::get(const QString &key) const
{
    return m_store->healing([&]() -> std::optional<Json> {
        m_store->clearError();
        if (!ensureTable())
            return std::nullopt;
        Statement statement(prepareOnTable("SELECT value FROM " + m_table + " WHERE key = ?1"));
        if (!statement || !bindText(statement.get(), 1, key.toUtf8())) {
            m_store->fail(QStringLiteral("Could not read %1 from box %2").arg(key, m_name));
            return std::nullopt;
        }
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return std::nullopt;
        if (rc != SQLITE_ROW) {
            m_store->fail(QStringLiteral("Could not read %1 from box %2").arg(key, m_name));
            return std::nullopt;
        }
        std::optional<Json> value = parseValue(statement.get(), 0);
        // Uses failText() because SQLite itself succeeded: its message would say nothing useful,
        // and one malformed value is no reason to rebuild the file.
        if (!value)
            m_store->failText(QStringLiteral("Record %1 in box %2 is not valid JSON").arg(key, m_name));
        return value;
    });
}

// Does not fetch or parse the value, so a record with malformed JSON still counts as present.
// False can also mean that the read failed; lastError() then holds the reason.
bool RecordBox::contains(const QString &key) const
{
    return m_store->healing([&] {
        m_store->clearError();
        if (!ensureTable())
            return false;
        Statement statement(prepareOnTable("SELECT 1 FROM " + m_table + " WHERE key = ?1"));
        if (!statement || !bindText(statement.get(), 1, key.toUtf8()))
            return m_store->fail(QStringLiteral("Could not read %1 from box %2").arg(key, m_name));
        const int rc = sqlite3_step(statement.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return m_store->fail(QStringLiteral("Could not read %1 from box %2").arg(key, m_name));
        return rc == SQLITE_ROW;
    });
}

bool RecordBox::remove(const QString &key)
{
    return removeMany({key});
}

// A key that is not in the box is no error, since a DELETE without a match also ends in
// SQLITE_DONE. When one deletion fails, the whole list is undone.
bool RecordBox::removeMany(const QStringList &keys)
{
    return m_store->healing([&] {
        m_store->clearError();
        if (!ensureTable())
            return false;
        return m_store->transactionOnce([&] {
            Statement statement(prepareOnTable("DELETE FROM " + m_table + " WHERE key = ?1"));
            if (!statement)
                return m_store->fail(QStringLiteral("Could not delete from box %1").arg(m_name));
            for (const QString &key : keys) {
                sqlite3_reset(statement.get());
                if (!bindText(statement.get(), 1, key.toUtf8()) || sqlite3_step(statement.get()) != SQLITE_DONE)
                    return m_store->fail(QStringLiteral("Could not delete %1 from box %2").arg(key, m_name));
            }
            return true;
        });
    });
}

// Removes the rows but keeps the table, so m_ready stays true. A single statement is atomic by
// itself and needs no batch around it.
bool RecordBox::clear()
{
    return m_store->healing([&] {
        m_store->clearError();
        if (!ensureTable())
            return false;
        const QByteArray sql = "DELETE FROM " + m_table;
        return m_store->exec(sql.constData());
    });
}

// Without parseValues the values are not even selected, and each returned entry holds a JSON null.
std::vector<RecordBox::Entry> RecordBox::readEntries(bool parseValues) const
{
    return m_store->healing([&] {
        std::vector<Entry> out;
        m_store->clearError();
        if (!ensureTable())
            return out;
        Statement statement(prepareOnTable("SELECT key" + QByteArray(parseValues ? ", value" : "") + " FROM " +
                                           m_table + " ORDER BY seq"));
        if (!statement) {
            m_store->fail(QStringLiteral("Could not read box %1").arg(m_name));
            return out;
        }
        QStringList unreadable;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            Entry entry{columnText(statement.get(), 0), Json()};
            if (parseValues) {
                std::optional<Json> value = parseValue(statement.get(), 1);
                // One malformed value costs that record alone: the others are still returned, and
                // lastError() names the keys left out.
                if (!value) {
                    unreadable.append(entry.key);
                    continue;
                }
                entry.value = std::move(*value);
            }
            out.push_back(std::move(entry));
        }
        // A read that stops early returns nothing, so a caller cannot take part of a box for the
        // whole of it.
        if (rc != SQLITE_DONE) {
            m_store->fail(QStringLiteral("Could not read box %1").arg(m_name));
            out.clear();
            return out;
        }
        if (!unreadable.isEmpty())
            m_store->failText(QStringLiteral("Skipped records of box %1 that are not valid JSON: %2")
                                  .arg(m_name, unreadable.join(QStringLiteral(", "))));
        return out;
    });
}

std::vector<nlohmann::ordered_json> RecordBox::values() const
{
    std::vector<Entry> all = readEntries(true);
    std::vector<Json> out;
    out.reserve(all.size());
    for (Entry &entry : all)
        out.push_back(std::move(entry.value));
    return out;
}

std::vector<RecordBox::Entry> RecordBox::entries() const
{
    return readEntries(true);
}

// Values are not looked at, so a key whose value does not parse is listed here although entries()
// leaves it out.
QStringList RecordBox::keys() const
{
    QStringList out;
    for (Entry &entry : readEntries(false))
        out.append(std::move(entry.key));
    return out;
}

// Returns -1 on failure, as 0 is a valid count. Records that entries() would skip are counted too.
qint64 RecordBox::count() const
{
    return m_store->healing([&]() -> qint64 {
        m_store->clearError();
        if (!ensureTable())
            return -1;
        Statement statement(prepareOnTable("SELECT COUNT(*) FROM " + m_table));
        if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
            m_store->fail(QStringLiteral("Could not count box %1").arg(m_name));
            return -1;
        }
        return sqlite3_column_int64(statement.get(), 0);
    });
}

QString RecordBox::lastError() const
{
    return m_store->lastError();
}

// ---------------------------------------------------------------------------------------------
// RecordStore

RecordStore::RecordStore(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

RecordStore::~RecordStore()
{
    close();
}

QString RecordStore::fileName()
{
    return QStringLiteral("vitrana_records.sqlite");
}

QString RecordStore::filePath() const
{
    return QDir(m_folder).filePath(fileName());
}

// Must directly follow the failing SQLite call, because the message and code describe the most
// recent call on the connection. The first damage is kept in m_damage until a repair or a close
// clears it. Returning false lets callers write "return fail(...)".
bool RecordStore::fail(const QString &what)
{
    if (!m_db)
        return failText(what);
    m_lastError = what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
    if (isDamage(sqlite3_extended_errcode(m_db)) && m_damage.isEmpty())
        m_damage = m_lastError;
    return false;
}

// For failures that SQLite knows nothing about; these never mark the file as damaged.
bool RecordStore::failText(const QString &text)
{
    m_lastError = text;
    return false;
}

bool RecordStore::exec(const char *sql)
{
    if (!m_db)
        return failText(QStringLiteral("The record store is not open"));
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("Record store statement failed"));
    return true;
}

// Returns the SQLite code so that open() can tell damage from other failures. m_db is set only
// after all the steps below succeed, so a half-opened connection is never used.
int RecordStore::openConnection()
{
    const QByteArray path = QFile::encodeName(filePath());
    makeOwnerOnly(filePath());
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        // A lock held by another connection is waited for up to 5000 ms before a statement fails
        // as busy.
        sqlite3_busy_timeout(db, 5000);
        // WAL with synchronous=FULL syncs the journal at every commit: a committed record survives
        // a power loss, not just a crash of the process. Reading the schema proves the file is a
        // database before anyone relies on it.
        for (const char *sql :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "SELECT COUNT(*) FROM sqlite_master"}) {
            rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                break;
        }
    }
    // SQLite may hand out a connection even when opening fails. Its code and message are read
    // first, then it is closed; a null one is harmless to close.
    if (rc != SQLITE_OK) {
        if (db)
            rc = sqlite3_extended_errcode(db);
        m_lastError =
            QStringLiteral("Could not open record store %1: %2")
                .arg(filePath(), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
        sqlite3_close_v2(db);
        return rc;
    }
    m_db = db;
    return SQLITE_OK;
}

// The box objects stay, so pointers handed out by box() survive a close or a repair. Their m_ready
// is dropped because the next connection may open a file without their tables.
void RecordStore::closeConnection()
{
    if (!m_db)
        return;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_depth = 0;
    m_damage.clear();
    for (auto &[name, box] : m_boxes)
        box->m_ready = false;
}

// Returns an empty text when no damage shows. The 20 limits how many problems are listed; a sound
// file yields the single row "ok".
QString RecordStore::damageFound()
{
    // The schema read at open touches the first page only; this walks every page of every table
    // and index (without comparing their contents, which would cost far more).
    Statement statement = prepare(m_db, "PRAGMA quick_check(20)");
    // A check that could not run for another reason, such as a lock, is not taken as damage, since
    // that would set aside a good file.
    if (!statement)
        return isDamage(sqlite3_extended_errcode(m_db)) ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    QStringList problems;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const QString line = columnText(statement.get(), 0);
        if (line != QLatin1String("ok"))
            problems.append(line);
    }
    if (rc != SQLITE_DONE && isDamage(sqlite3_extended_errcode(m_db)))
        problems.append(QString::fromUtf8(sqlite3_errmsg(m_db)));
    if (problems.isEmpty())
        return {};
    return QStringLiteral("Record store %1 is damaged: %2").arg(filePath(), problems.join(QStringLiteral("; ")));
}

// Texts stay as raw bytes, so nothing is lost by parsing them. Keying by seq merges rows found by
// more than one pass and keeps them in insertion order for repair().
struct RecordStore::KeptRows {
    QByteArray table;                                         // box_<name>
    std::map<qint64, std::pair<QByteArray, QByteArray>> rows; // seq -> key, value text as stored
};

std::vector<RecordStore::KeptRows> RecordStore::salvage()
{
    std::vector<KeptRows> out;
    if (!m_db)
        return out;
    // A batch that met the damage is over by now; whatever is left of one would hide the rows.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    Statement tables = prepare(m_db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables && sqlite3_step(tables.get()) == SQLITE_ROW) {
        const QString table = columnText(tables.get(), 0);
        // The name goes into SQL between plain quotes, so a table whose box part is not a valid
        // box name is left out.
        if (table.startsWith(kTablePrefix) && isValidBoxName(table.mid(kTablePrefix.size())))
            out.push_back({table.toUtf8(), {}});
    }
    tables.reset();

    for (KeptRows &kept : out) {
        const QByteArray table = quoted(kept.table);
        // Reads rows until the first one that does not read; true when it got to the end.
        auto scan = [&](const QByteArray &sql, qint64 bound) {
            // Rows read before a failure remain in kept.rows even though the result is false,
            // which is what the steps after the first scan build on.
            Statement statement = prepare(m_db, sql);
            if (!statement || sqlite3_bind_int64(statement.get(), 1, bound) != SQLITE_OK)
                return false;
            int rc = SQLITE_OK;
            while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
                const auto *key = static_cast<const char *>(sqlite3_column_blob(statement.get(), 1));
                // The copy is needed because SQLite's column pointers are valid only until the
                // next step.
                const QByteArray keyText(key, sqlite3_column_bytes(statement.get(), 1));
                const auto *value = static_cast<const char *>(sqlite3_column_blob(statement.get(), 2));
                const QByteArray valueText(value, sqlite3_column_bytes(statement.get(), 2));
                kept.rows[sqlite3_column_int64(statement.get(), 0)] = {keyText, valueText};
            }
            return rc == SQLITE_DONE;
        };
        const QByteArray columns = "SELECT seq, key, value FROM " + table;
        if (scan(columns + " WHERE seq > ?1 ORDER BY seq", std::numeric_limits<qint64>::min()))
            continue;
        // In order from both ends up to the damage, then every row the key index still names
        // and every row number in between, one by one: only rows on a damaged page stay behind.
        const qint64 firstGap = kept.rows.empty() ? std::numeric_limits<qint64>::min() : kept.rows.rbegin()->first;
        scan(columns + " WHERE seq > ?1 ORDER BY seq DESC", firstGap);
        std::set<qint64> wanted;
        // INDEXED BY makes SQLite use the key index, which holds seq as well, so damaged table
        // pages need not be read. If the index is unusable the statement is not prepared and this
        // source is skipped.
        Statement listed = prepare(m_db, "SELECT seq FROM " + table + " INDEXED BY " +
                                             quoted("sqlite_autoindex_" + kept.table + "_1") + " WHERE key >= ?1");
        if (listed && bindText(listed.get(), 1, QByteArray())) {
            while (sqlite3_step(listed.get()) == SQLITE_ROW)
                wanted.insert(sqlite3_column_int64(listed.get(), 0));
        }
        listed.reset();
        const auto after = kept.rows.upper_bound(firstGap);
        // The numbers in between are tried only when both edges of the gap are known and not too
        // far apart: 501 - 400 = 101 passes, while a gap wider than kMaxLookups relies on the
        // index alone.
        if (firstGap != std::numeric_limits<qint64>::min() && after != kept.rows.end() &&
            after->first - firstGap <= kMaxLookups) {
            for (qint64 seq = firstGap + 1; seq < after->first; ++seq)
                wanted.insert(seq);
        }
        Statement one = prepare(m_db, columns + " WHERE seq = ?1");
        for (const qint64 seq : wanted) {
            if (!one || kept.rows.count(seq))
                continue;
            sqlite3_reset(one.get());
            // One unreadable row does not end the loop; the remaining numbers are still tried.
            if (sqlite3_bind_int64(one.get(), 1, seq) != SQLITE_OK || sqlite3_step(one.get()) != SQLITE_ROW)
                continue;
            const auto *key = static_cast<const char *>(sqlite3_column_blob(one.get(), 1));
            const auto *value = static_cast<const char *>(sqlite3_column_blob(one.get(), 2));
            kept.rows[seq] = {QByteArray(key, sqlite3_column_bytes(one.get(), 1)),
                              QByteArray(value, sqlite3_column_bytes(one.get(), 2))};
        }
    }
    return out;
}

bool RecordStore::repair(const QString &reason)
{
    // Salvage has to come before the close because it reads through the old connection. When the
    // file could not be opened at all there is none, so nothing is kept and the new store starts
    // empty.
    const std::vector<KeptRows> kept = salvage();
    // The damaged file is kept as it was found, for a look later: no checkpoint into it on close.
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    closeConnection();
    // The move follows the close, so that SQLite no longer holds the file under its old name and
    // openConnection() can create a new one there.
    const QString movedTo = moveAside(filePath());
    if (movedTo.isEmpty())
        return failText(reason + QStringLiteral("; it could not be moved aside"));
    if (openConnection() != SQLITE_OK)
        return false;

    qsizetype written = 0;
    // transactionOnce() keeps a failure here from starting another repair inside this one. The
    // kept rows are written together or not at all.
    const bool ok = transactionOnce([&] {
        for (const KeptRows &box : kept) {
            const QByteArray table = quoted(box.table);
            if (!exec(createTableSql(table).constData()))
                return false;
            // seq is not carried over: kept rows 3, 7 and 9 are written in that order and numbered
            // 1, 2 and 3. OR REPLACE lets the later row win if a damaged file yields the same key
            // twice, instead of failing the whole write.
            Statement insert = prepare(m_db, "INSERT OR REPLACE INTO " + table + " (key, value) VALUES (?1, ?2)");
            if (!insert)
                return fail(QStringLiteral("Could not write the kept records"));
            for (const auto &[seq, row] : box.rows) {
                sqlite3_reset(insert.get());
                if (!bindText(insert.get(), 1, row.first) || !bindText(insert.get(), 2, row.second) ||
                    sqlite3_step(insert.get()) != SQLITE_DONE)
                    return fail(QStringLiteral("Could not write the kept records"));
                ++written;
            }
        }
        return true;
    });
    m_openProblem = reason + QStringLiteral("; moved to %1 and started a new one").arg(movedTo);
    if (ok)
        m_openProblem +=
            QStringLiteral(" with the %1 records of %2 boxes that still read").arg(written).arg(kept.size());
    else
        m_openProblem += QStringLiteral(", but the records that still read could not be written back: ") + m_lastError;
    // The write-back may have noted damage of its own; left in place, it would make the next
    // operation repair again.
    m_damage.clear();
    // Sent once the new file is open and the batch is over, so a listener can already use the
    // store. It is also sent when the rows could not be written back; the store then stays open
    // without them.
    emit repaired(m_openProblem);
    if (!ok)
        return false;
    clearError();
    return true;
}

// Does nothing when already open. A file that opens is still checked by damageFound(), because
// damage beyond the schema would otherwise show up only when a box is read.
bool RecordStore::open()
{
    if (m_db)
        return true;
    clearError();
    m_openProblem.clear();
    if (!QDir().mkpath(m_folder))
        return failText(QStringLiteral("Could not create the record store folder %1").arg(m_folder));

    const int rc = openConnection();
    if (rc == SQLITE_OK) {
        const QString damage = damageFound();
        return damage.isEmpty() || repair(damage);
    }
    // A damaged file would refuse every record from now on; keep it for inspection and start a
    // new one so that new records are kept.
    return isDamage(rc) && repair(m_lastError);
}

void RecordStore::close()
{
    closeConnection();
}

// Plain ASCII only: "play_log2" passes, while an empty name, "a b" or "é" is refused. Table names
// cannot be bound as parameters, so this check is what allows a name to be placed directly in SQL.
bool RecordStore::isValidBoxName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

// The store keeps ownership, and the pointer stays good after deleteBox(). box("Notes") and
// box("notes") return the same object, named as it was first asked for.
RecordBox *RecordStore::box(const QString &name)
{
    return healing([&]() -> RecordBox * {
        clearError();
        if (!isValidBoxName(name)) {
            failText(QStringLiteral("Refused box name \"%1\": only letters, digits and _ are allowed").arg(name));
            return nullptr;
        }
        // Opens on demand, so a store whose earlier open failed is tried again at each request.
        if (!m_db && !open())
            return nullptr;
        // Table names are case-insensitive in SQLite, so the boxes are too.
        std::unique_ptr<RecordBox> &slot = m_boxes[name.toLower()];
        if (!slot)
            slot.reset(new RecordBox(this, name));
        if (!slot->ensureTable())
            return nullptr;
        return slot.get();
    });
}

bool RecordStore::deleteBox(const QString &name)
{
    return healing([&]() -> bool {
        clearError();
        if (!isValidBoxName(name))
            return failText(
                QStringLiteral("Refused box name \"%1\": only letters, digits and _ are allowed").arg(name));
        if (!m_db && !open())
            return false;
        const QByteArray sql = "DROP TABLE IF EXISTS \"" + (kTablePrefix + name).toUtf8() + "\"";
        if (!exec(sql.constData()))
            return false;
        // The object is kept because callers may hold it; with m_ready false, its next use creates
        // a new, empty table.
        if (const auto it = m_boxes.find(name.toLower()); it != m_boxes.end())
            it->second->m_ready = false;
        return true;
    });
}

// Reads the schema and not m_boxes, so boxes from earlier runs are listed before anyone asks for
// them.
QStringList RecordStore::boxNames()
{
    return healing([&]() -> QStringList {
        clearError();
        QStringList out;
        if (!m_db && !open())
            return out;
        Statement statement = prepare(m_db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        if (!statement) {
            fail(QStringLiteral("Could not list the boxes"));
            return out;
        }
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const QString table = columnText(statement.get(), 0);
            if (table.startsWith(kTablePrefix))
                out.append(table.mid(kTablePrefix.size()));
        }
        if (rc != SQLITE_DONE) {
            fail(QStringLiteral("Could not list the boxes"));
            // A list cut short is dropped, as it would look complete.
            out.clear();
        }
        return out;
    });
}

// After a repair the work runs a second time. Only its database changes are undone in between, so
// it must reset any variables of its own that it fills.
bool RecordStore::transaction(const std::function<bool()> &work)
{
    // Rolled back when it met damage: it runs again, whole, on the new file.
    return healing([&] { return transactionOnce(work); });
}

// The outermost call is a real transaction and inner ones are savepoints. If the outer work puts
// A, an inner batch puts B and returns false, B is undone while A can still be committed. The
// inner rollback needs the RELEASE as well, because ROLLBACK TO leaves the savepoint open.
bool RecordStore::transactionOnce(const std::function<bool()> &work)
{
    if (!m_db)
        return failText(QStringLiteral("The record store is not open"));
    const bool outer = m_depth == 0;
    // IMMEDIATE takes the write lock up front, so a busy second connection is waited for
    // instead of failing half-way.
    if (!exec(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT record_batch"))
        return false;
    // Raised only after BEGIN or SAVEPOINT succeeded, so a refused start leaves the depth as it
    // was.
    ++m_depth;
    bool ok = false;
    std::exception_ptr thrown;
    try {
        ok = work();
    } catch (...) {
        thrown = std::current_exception();
    }
    --m_depth;
    if (!m_db)
        return failText(QStringLiteral("The record store was closed during a batch"));
    // A COMMIT that fails falls through to the rollback below, just like work that returned false.
    if (ok && exec(outer ? "COMMIT" : "RELEASE record_batch"))
        return true;

    QString reason = m_lastError;
    if (reason.isEmpty())
        reason = thrown ? QStringLiteral("A record batch threw and was rolled back")
                        : QStringLiteral("A record batch was abandoned and rolled back");
    // Some failures (disk full, I/O) end the transaction on their own; roll back only what is left.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, outer ? "ROLLBACK" : "ROLLBACK TO record_batch; RELEASE record_batch", nullptr, nullptr,
                     nullptr);
    m_lastError = reason;
    // An exception from the work is held until the rollback is done, so the caller never catches
    // it with the batch still open.
    if (thrown)
        std::rethrow_exception(thrown);
    return false;
}

RecordStore *RecordStore::instance()
{
    if (g_installed)
        return g_installed;
    // Created on the first call that finds no installed store, so a program that installs its own
    // beforehand does not touch the documents folder through this one.
    static RecordStore *const builtIn = [] {
        auto *store = new RecordStore(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        store->open(); // a failure is retried by box()
        return store;
    }(); // lives until the process ends
    return builtIn;
}

// Takes no ownership; passing nullptr makes instance() return the built-in store again.
void RecordStore::setInstance(RecordStore *store)
{
    g_installed = store;
}
