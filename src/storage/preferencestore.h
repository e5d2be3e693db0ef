#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

// The string-keyed preference store: one JSON object in one file, written atomically and
// owner-only, with an in-memory copy. Keys are opaque texts (some contain "/"); values keep
// their kind (text, integer, truth value).
//
// The store never logs itself: it keeps a readable text of what went wrong (loadProblem(),
// lastError()) and the caller logs it. Used from one thread.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    // filePath: the JSON file. A missing file starts empty; a corrupt or unreadable one is moved
    // aside (same name + ".corrupt-<ms>"), described in loadProblem(), and the store starts empty.
    explicit PreferenceStore(QString filePath, QObject *parent = nullptr);
    ~PreferenceStore() override;

    QString filePath() const { return m_filePath; }
    // Empty when the file loaded cleanly or did not exist; otherwise what was wrong with it and
    // where it was moved. The owner logs it once after construction.
    QString loadProblem() const { return m_loadProblem; }
    // Why the latest write failed; empty after a successful one.
    QString lastError() const { return m_lastError; }

    bool contains(const QString &key) const;
    std::optional<QString> getString(const QString &key) const; // only a stored text
    std::optional<qint64> getInt(const QString &key) const;     // only a stored integer
    std::optional<bool> getBool(const QString &key) const;      // only a stored truth value
    std::optional<nlohmann::ordered_json> getRaw(const QString &key) const;

    // Each write persists before it returns; false (with lastError()) when the file could not be
    // written. The in-memory copy holds the new value either way, and the next successful write
    // carries it to disk. changed(key) is emitted when the held value actually changes.
    bool setString(const QString &key, const QString &value);
    bool setInt(const QString &key, qint64 value);
    bool setBool(const QString &key, bool value);
    bool setRaw(const QString &key, const nlohmann::ordered_json &value);
    bool remove(const QString &key);
    bool clear();

    QStringList keys() const;

    // The process-wide store that start-up installs. When none is installed, one on
    // defaultFilePath() is created on first use and lives until the process ends.
    static PreferenceStore *instance();
    // Tests install their own store; nullptr returns to the built-in one.
    static void setInstance(PreferenceStore *store);
    // The default location: <AppDataLocation>/preferences.json.
    static QString defaultFilePath();

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    bool persist();
    bool store(const QString &key, nlohmann::ordered_json value);

    QString m_filePath;
    QString m_loadProblem;
    QString m_lastError;
    nlohmann::ordered_json m_values;
};
