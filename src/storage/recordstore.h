#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;
class RecordStore;

// One named box of records: JSON values under text keys, kept in the order their keys were first
// put. Putting an existing key replaces its value in place. A box is a view on its store: every
// call fails softly (false, std::nullopt, -1 or an empty list, with lastError()) while the store
// is closed or the disk refuses, and nothing throws.
class RecordBox {
public:
    struct Entry {
        QString key;
        nlohmann::ordered_json value;
    };

    RecordBox(const RecordBox &) = delete;
    RecordBox &operator=(const RecordBox &) = delete;

    QString name() const { return m_name; }

    // Committed (and synced to disk) before it returns true.
    bool put(const QString &key, const nlohmann::ordered_json &value);
    // All or nothing, in one transaction.
    bool putMany(const std::vector<Entry> &entries);
    // std::nullopt when the key is absent or on failure (then lastError() is set).
    std::optional<nlohmann::ordered_json> get(const QString &key) const;
    bool contains(const QString &key) const;
    // True when the key is gone afterwards, also when it was never there.
    bool remove(const QString &key);
    bool removeMany(const QStringList &keys);
    bool clear();

    // In insertion order. A stored value that no longer parses is left in place, skipped here
    // and named in lastError().
    std::vector<nlohmann::ordered_json> values() const;
    std::vector<Entry> entries() const;
    QStringList keys() const;
    // -1 on failure.
    qint64 count() const;

    // The latest failure of the store this box belongs to; empty after a successful call.
    QString lastError() const;

private:
    friend class RecordStore;
    RecordBox(RecordStore *store, QString name);
    bool ensureTable() const;
    // A prepared statement on this box's table (the caller finalizes it), or nullptr.
    sqlite3_stmt *prepareOnTable(const QByteArray &sql) const;
    std::vector<Entry> readEntries(bool parseValues) const;

    RecordStore *m_store;
    QString m_name;
    QByteArray m_table; // quoted SQL identifier
    mutable bool m_ready = false;
};

// The embedded record store: one SQLite file in the folder it is given, one table per box,
// write-ahead journal with full sync so that a committed record survives a crash or a power
// loss. Proof of play and survey submissions wait here until the server has them. Used from
// one thread.
//
// A damaged file (found by the check at open, or by any statement that reports it corrupt or not
// a database since) is replaced: the records that still read are kept, the file is moved aside as
// "<file>.corrupt-<ms>" with its journal, and a new one gets the kept records. The call that met
// the damage is tried once more on the new file. The file and its journal are owner-only.
class RecordStore : public QObject {
    Q_OBJECT
public:
    explicit RecordStore(QString folder, QObject *parent = nullptr);
    ~RecordStore() override;

    // Creates the folder and the file when missing and checks the file. A damaged file is
    // replaced (see above); openProblem() says so. True when the store is (already) open.
    bool open();
    void close();
    bool isOpen() const { return m_db != nullptr; }

    QString folder() const { return m_folder; }
    QString filePath() const;
    static QString fileName();
    // The latest failure's text; empty after a successful call.
    QString lastError() const { return m_lastError; }
    // Empty unless open() had to replace a damaged file. The owner logs it.
    QString openProblem() const { return m_openProblem; }

    // The box of that name, its table created on demand; opens the store when needed. nullptr
    // (with lastError()) when the name is not made of [A-Za-z0-9_] or the store cannot open.
    // The store owns the box; the pointer stays valid for the store's lifetime.
    RecordBox *box(const QString &name);
    // Drops the box and its records from disk. A RecordBox held for it stays usable and starts
    // empty. True also when there was no such box.
    bool deleteBox(const QString &name);
    QStringList boxNames();

    // Runs work inside one transaction: committed when it returns true, rolled back when it
    // returns false (or throws, which is passed on after the roll-back). Nests.
    bool transaction(const std::function<bool()> &work);

    static bool isValidBoxName(const QString &name);

    // The process-wide store that start-up installs. When none is installed, one on the
    // documents folder is created on first use and lives until the process ends.
    static RecordStore *instance();
    // Tests install their own store; nullptr returns to the built-in one.
    static void setInstance(RecordStore *store);

Q_SIGNALS:
    // A damaged file was replaced, at open or later; report says what was kept and where the old
    // file went. The owner logs it; a holder of records in memory may write them again.
    void repaired(const QString &report);

private:
    friend class RecordBox;
    struct KeptRows;

    int openConnection();
    void closeConnection();
    // Empty when the file checks out, else what the check found.
    QString damageFound();
    std::vector<KeptRows> salvage();
    bool repair(const QString &reason);
    // Runs call; when it met damage outside a batch, replaces the file and runs it once more.
    template <typename Call> auto healing(Call call) -> decltype(call());
    bool transactionOnce(const std::function<bool()> &work);
    bool exec(const char *sql);
    bool fail(const QString &what);
    bool failText(const QString &text);
    void clearError() { m_lastError.clear(); }

    QString m_folder;
    sqlite3 *m_db = nullptr;
    int m_depth = 0;
    QString m_lastError;
    QString m_openProblem;
    QString m_damage; // what a statement reported, until the file is replaced
    std::map<QString, std::unique_ptr<RecordBox>> m_boxes;
};
