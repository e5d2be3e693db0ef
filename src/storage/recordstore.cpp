#include "storage/recordstore.h"

#include <exception>
#include <string>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;

const QString kTablePrefix = QStringLiteral("box_");

RecordStore *g_installed = nullptr;

struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return {};
    }
    return Statement(raw);
}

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

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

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

// Invalid UTF-8 inside a value is replaced rather than thrown out of a put.
std::string dumpValue(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Moves a damaged file out of the way without overwriting an earlier one; returns the new path
// or an empty text when the move failed.
QString moveAside(const QString &path)
{
    const QString base = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString target = base;
    for (int n = 1; QFileInfo::exists(target) && n < 100; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return {};
    // The journal belongs to the moved file; the shared-memory index is rebuilt from it.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::rename(side, target + QLatin1String(suffix));
    }
    return target;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RecordBox

RecordBox::RecordBox(RecordStore *store, QString name)
    : m_store(store), m_name(std::move(name)),
      m_table(QByteArray("\"") + (kTablePrefix + m_name).toUtf8() + QByteArray("\""))
{
}

bool RecordBox::ensureTable() const
{
    if (!m_store->m_db)
        return m_store->failText(QStringLiteral("The record store is not open"));
    if (m_ready)
        return true;
    // seq keeps the order of first insertion; an upsert on key leaves it unchanged.
    const QByteArray sql = "CREATE TABLE IF NOT EXISTS " + m_table +
                           " (seq INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT NULL)";
    if (!m_store->exec(sql.constData()))
        return false;
    m_ready = true;
    return true;
}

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

bool RecordBox::put(const QString &key, const nlohmann::ordered_json &value)
{
    return putMany({Entry{key, value}});
}

bool RecordBox::putMany(const std::vector<Entry> &entries)
{
    m_store->clearError();
    if (!ensureTable())
        return false;
    return m_store->transaction([&] {
        Statement statement(
            prepareOnTable("INSERT INTO " + m_table +
                           " (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        if (!statement)
            return m_store->fail(QStringLiteral("Could not write to box %1").arg(m_name));
        for (const Entry &entry : entries) {
            sqlite3_reset(statement.get());
            if (!bindText(statement.get(), 1, entry.key.toUtf8()) ||
                !bindText(statement.get(), 2, dumpValue(entry.value)) || sqlite3_step(statement.get()) != SQLITE_DONE)
                return m_store->fail(QStringLiteral("Could not put %1 into box %2").arg(entry.key, m_name));
        }
        return true;
    });
}

std::optional<nlohmann::ordered_json> RecordBox::get(const QString &key) const
{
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
    if (!value)
        m_store->failText(QStringLiteral("Record %1 in box %2 is not valid JSON").arg(key, m_name));
    return value;
}

bool RecordBox::contains(const QString &key) const
{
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
}

bool RecordBox::remove(const QString &key)
{
    return removeMany({key});
}

bool RecordBox::removeMany(const QStringList &keys)
{
    m_store->clearError();
    if (!ensureTable())
        return false;
    return m_store->transaction([&] {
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
}

bool RecordBox::clear()
{
    m_store->clearError();
    if (!ensureTable())
        return false;
    const QByteArray sql = "DELETE FROM " + m_table;
    return m_store->exec(sql.constData());
}

std::vector<RecordBox::Entry> RecordBox::readEntries(bool parseValues) const
{
    std::vector<Entry> out;
    m_store->clearError();
    if (!ensureTable())
        return out;
    Statement statement(
        prepareOnTable("SELECT key" + QByteArray(parseValues ? ", value" : "") + " FROM " + m_table + " ORDER BY seq"));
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
            if (!value) {
                unreadable.append(entry.key);
                continue;
            }
            entry.value = std::move(*value);
        }
        out.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        m_store->fail(QStringLiteral("Could not read box %1").arg(m_name));
        out.clear();
        return out;
    }
    if (!unreadable.isEmpty())
        m_store->failText(QStringLiteral("Skipped records of box %1 that are not valid JSON: %2")
                              .arg(m_name, unreadable.join(QStringLiteral(", "))));
    return out;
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

QStringList RecordBox::keys() const
{
    QStringList out;
    for (Entry &entry : readEntries(false))
        out.append(std::move(entry.key));
    return out;
}

qint64 RecordBox::count() const
{
    m_store->clearError();
    if (!ensureTable())
        return -1;
    Statement statement(prepareOnTable("SELECT COUNT(*) FROM " + m_table));
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        m_store->fail(QStringLiteral("Could not count box %1").arg(m_name));
        return -1;
    }
    return sqlite3_column_int64(statement.get(), 0);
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

bool RecordStore::fail(const QString &what)
{
    m_lastError = m_db ? what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)) : what;
    return false;
}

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

int RecordStore::openConnection()
{
    const QByteArray path = QFile::encodeName(filePath());
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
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
    if (rc != SQLITE_OK) {
        m_lastError =
            QStringLiteral("Could not open record store %1: %2")
                .arg(filePath(), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
        sqlite3_close_v2(db);
        return rc;
    }
    m_db = db;
    return SQLITE_OK;
}

bool RecordStore::open()
{
    if (m_db)
        return true;
    clearError();
    m_openProblem.clear();
    if (!QDir().mkpath(m_folder))
        return failText(QStringLiteral("Could not create the record store folder %1").arg(m_folder));

    const int rc = openConnection();
    if (rc == SQLITE_OK)
        return true;
    const int primary = rc & 0xff;
    if (primary != SQLITE_NOTADB && primary != SQLITE_CORRUPT)
        return false;

    // A damaged file would refuse every record from now on; keep it for inspection and start a
    // new one so that new records are kept.
    const QString reason = m_lastError;
    const QString movedTo = moveAside(filePath());
    if (movedTo.isEmpty())
        return failText(reason + QStringLiteral("; it could not be moved aside"));
    m_openProblem = reason + QStringLiteral("; moved to %1 and started a new one").arg(movedTo);
    clearError();
    return openConnection() == SQLITE_OK;
}

void RecordStore::close()
{
    if (!m_db)
        return;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_depth = 0;
    for (auto &[name, box] : m_boxes)
        box->m_ready = false;
}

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

RecordBox *RecordStore::box(const QString &name)
{
    clearError();
    if (!isValidBoxName(name)) {
        failText(QStringLiteral("Refused box name \"%1\": only letters, digits and _ are allowed").arg(name));
        return nullptr;
    }
    if (!m_db && !open())
        return nullptr;
    // Table names are case-insensitive in SQLite, so the boxes are too.
    std::unique_ptr<RecordBox> &slot = m_boxes[name.toLower()];
    if (!slot)
        slot.reset(new RecordBox(this, name));
    if (!slot->ensureTable())
        return nullptr;
    return slot.get();
}

bool RecordStore::deleteBox(const QString &name)
{
    clearError();
    if (!isValidBoxName(name))
        return failText(QStringLiteral("Refused box name \"%1\": only letters, digits and _ are allowed").arg(name));
    if (!m_db && !open())
        return false;
    const QByteArray sql = "DROP TABLE IF EXISTS \"" + (kTablePrefix + name).toUtf8() + "\"";
    if (!exec(sql.constData()))
        return false;
    if (const auto it = m_boxes.find(name.toLower()); it != m_boxes.end())
        it->second->m_ready = false;
    return true;
}

QStringList RecordStore::boxNames()
{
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
        out.clear();
    }
    return out;
}

bool RecordStore::transaction(const std::function<bool()> &work)
{
    if (!m_db)
        return failText(QStringLiteral("The record store is not open"));
    const bool outer = m_depth == 0;
    // IMMEDIATE takes the write lock up front, so a busy second connection is waited for
    // instead of failing half-way.
    if (!exec(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT record_batch"))
        return false;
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
    if (thrown)
        std::rethrow_exception(thrown);
    return false;
}

RecordStore *RecordStore::instance()
{
    if (g_installed)
        return g_installed;
    static RecordStore *const builtIn = [] {
        auto *store = new RecordStore(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        store->open(); // a failure is retried by box()
        return store;
    }(); // lives until the process ends
    return builtIn;
}

void RecordStore::setInstance(RecordStore *store)
{
    g_installed = store;
}
