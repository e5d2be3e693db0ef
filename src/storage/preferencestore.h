#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// The string-keyed preference store: one JSON object in one file, written atomically and
// owner-only, with an in-memory copy. Keys are opaque texts (some contain "/"); values keep
// their kind (text, integer, truth value).
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    // filePath: the JSON file. A missing file starts empty; a corrupt or unreadable one is moved
    // aside (same name + ".corrupt-<ms>"), logged, and the store starts empty.
    explicit PreferenceStore(QString filePath, QObject *parent = nullptr);
    ~PreferenceStore() override;

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    std::optional<QString> getString(const QString &key) const; // only a stored text
    std::optional<qint64> getInt(const QString &key) const;     // only a stored integer
    std::optional<bool> getBool(const QString &key) const;      // only a stored truth value
    std::optional<nlohmann::ordered_json> getRaw(const QString &key) const;

    // Each write persists before it returns; false (and a logged line) when the file could not
    // be written. The in-memory copy holds the new value either way.
    bool setString(const QString &key, const QString &value);
    bool setInt(const QString &key, qint64 value);
    bool setBool(const QString &key, bool value);
    bool setRaw(const QString &key, const nlohmann::ordered_json &value);
    bool remove(const QString &key);
    bool clear();

    QStringList keys() const;

    // The process-wide store that start-up installs (in the per-user application data folder).
    static PreferenceStore *instance();
    static void setInstance(PreferenceStore *store);
    // The default location: <AppDataLocation>/preferences.json.
    static QString defaultFilePath();

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    bool persist();

    QString m_filePath;
    nlohmann::ordered_json m_values;
};
