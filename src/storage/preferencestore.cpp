/*
 * Holds the preferences as one JSON object in memory and writes that whole object to the file on
 * each change. Construction reads the file through load(), and the getters then answer from memory
 * without touching the disk. The typed setters meet in store(), which updates memory, calls
 * persist() and signals last; remove() and clear() go through the same three steps themselves.
 * persist() fills a temporary file and swaps it in at the end, so a write that fails half-way
 * leaves the earlier contents in place.
 */
#include "storage/preferencestore.h"

#include <limits>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "base/jsontext.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;

// Borrowed, never deleted here: whoever installs a store keeps it alive until another one or
// nullptr is installed.
PreferenceStore *g_installed = nullptr;

std::string keyText(const QString &key)
{
    return key.toStdString();
}

// Moves a bad file out of the way without overwriting an earlier one; returns the new path or
// an empty text when the move failed.
QString moveAside(const QString &path)
{
    // At millisecond 1700000000000 the name ends in ".corrupt-1700000000000"; if that is taken,
    // "-1" to "-99" are tried. Should all be taken, the rename fails, since QFile::rename does not
    // replace an existing file.
    const QString base = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString target = base;
    for (int n = 1; QFileInfo::exists(target) && n < 100; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}

} // namespace

PreferenceStore::PreferenceStore(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_values(Json::object())
{
    load();
}

PreferenceStore::~PreferenceStore() = default;

void PreferenceStore::load()
{
    m_values = Json::object();
    m_loadProblem.clear();

    const QFileInfo info(m_filePath);
    if (!info.exists())
        return;

    QString problem;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("could not be read (%1)").arg(file.errorString());
    } else {
        const QByteArray bytes = file.readAll();
        // Checked before the emptiness test: a read that fails at once also gives no bytes and
        // would otherwise pass for an empty file.
        if (file.error() != QFileDevice::NoError) {
            problem = QStringLiteral("could not be read (%1)").arg(file.errorString());
        } else if (bytes.isEmpty()) {
            // An empty file holds nothing to keep: a first write that was cut short leaves one.
            return;
        } else {
            QString error;
            std::optional<Json> parsed = parseJson(bytes, &error);
            // Valid JSON of another kind, such as [1, 2] or 7, is rejected as well, because
            // m_values must stay an object for the key lookups to work.
            if (!parsed)
                problem = QStringLiteral("is not valid JSON (%1)").arg(error);
            else if (parsed->is_object())
                m_values = std::move(*parsed);
            else
                problem = QStringLiteral("does not hold a JSON object");
        }
    }
    if (problem.isEmpty())
        return;

    // The file is closed before the rename because Windows does not rename a file that is still
    // open.
    file.close();
    const QString movedTo = moveAside(m_filePath);
    m_loadProblem = QStringLiteral("Preference file %1 %2; ").arg(m_filePath, problem);
    if (movedTo.isEmpty())
        m_loadProblem += QStringLiteral("it could not be moved aside; starting empty");
    else
        m_loadProblem += QStringLiteral("moved to %1; starting empty").arg(movedTo);
}

bool PreferenceStore::persist()
{
    m_lastError.clear();
    auto fail = [this](const QString &why) {
        m_lastError = QStringLiteral("Could not write preference file %1: %2").arg(m_filePath, why);
        return false;
    };

    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create folder %1").arg(folder));

    // QSaveFile gives its temporary file the permissions of an existing target (and the umask's
    // otherwise), so the target must exist and be owner-only before the temporary is made.
    if (!QFileInfo::exists(m_filePath)) {
        QFile seed(m_filePath);
        // NewOnly refuses a file that appeared since the check above, so a failed open counts as
        // an error only when there is still no file.
        if (!seed.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) && !QFileInfo::exists(m_filePath))
            return fail(seed.errorString());
    } else if ((QFile::permissions(m_filePath) & kGroupOrOther) && !QFile::setPermissions(m_filePath, kOwnerOnly)) {
        return fail(QStringLiteral("cannot make it owner-only"));
    }

    QSaveFile out(m_filePath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (!out.setPermissions(kOwnerOnly)) {
        out.cancelWriting();
        return fail(QStringLiteral("cannot make it owner-only"));
    }
    // Invalid UTF-8 inside a value must not throw out of a setter: it is replaced.
    const std::string text = m_values.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    // A short write counts as a failure too. The reason is read before cancelWriting(), which
    // makes sure that the partial temporary file never replaces the target.
    if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        const QString why = out.errorString();
        out.cancelWriting();
        return fail(why);
    }
    // The target's contents change here and not earlier: commit() renames the finished temporary
    // file over it.
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

// Saves even when the value is unchanged, which also carries an earlier unsaved change to disk.
// With 5 held, setting 5 again writes without a signal, while setting 5.0 writes and signals. The
// comparison comes before the assignment because the assignment moves the value away and may
// insert an entry, which invalidates the iterator.
bool PreferenceStore::store(const QString &key, Json value)
{
    const std::string k = keyText(key);
    const auto it = m_values.find(k);
    // 5 and 5.0 compare equal but are different kinds here.
    const bool differs = it == m_values.end() || it->is_number_float() != value.is_number_float() || *it != value;
    m_values[k] = std::move(value);
    const bool written = persist();
    // Emitted after the write, whether or not it succeeded, so a listener finds both the new value
    // and lastError() up to date.
    if (differs)
        Q_EMIT changed(key);
    return written;
}

bool PreferenceStore::contains(const QString &key) const
{
    return m_values.contains(keyText(key));
}

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    const auto it = m_values.find(keyText(key));
    if (it == m_values.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    const auto it = m_values.find(keyText(key));
    if (it == m_values.end() || !it->is_number_integer())
        return std::nullopt;
    // The parser keeps non-negative numbers as unsigned 64-bit. 9223372036854775807 still fits and
    // is returned; 9223372036854775808 would turn negative in the conversion, so it gives no
    // value.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return it->get<qint64>();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    const auto it = m_values.find(keyText(key));
    if (it == m_values.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Returns a copy of any kind of value. A stored JSON null comes back as a value that is null,
// unlike a missing key, which gives nullopt.
std::optional<nlohmann::ordered_json> PreferenceStore::getRaw(const QString &key) const
{
    const auto it = m_values.find(keyText(key));
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

bool PreferenceStore::setString(const QString &key, const QString &value)
{
    return store(key, Json(value.toStdString()));
}

bool PreferenceStore::setInt(const QString &key, qint64 value)
{
    // Stored as signed, whereas a 5 read back from the file is unsigned. The two compare equal in
    // store(), so setting 5 again after a restart emits nothing.
    return store(key, Json(static_cast<std::int64_t>(value)));
}

bool PreferenceStore::setBool(const QString &key, bool value)
{
    return store(key, Json(value));
}

bool PreferenceStore::setRaw(const QString &key, const nlohmann::ordered_json &value)
{
    return store(key, value);
}

// The file is written even when the key was not there, but the signal needs an entry that was
// really erased.
bool PreferenceStore::remove(const QString &key)
{
    const bool existed = m_values.erase(keyText(key)) > 0;
    const bool written = persist();
    if (existed)
        Q_EMIT changed(key);
    return written;
}

bool PreferenceStore::clear()
{
    // The names are collected before the object is emptied, and the loop below runs over this
    // copy, so a listener may change the store meanwhile.
    const QStringList removed = keys();
    m_values = Json::object();
    const bool written = persist();
    for (const QString &key : removed)
        Q_EMIT changed(key);
    return written;
}

QStringList PreferenceStore::keys() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_values.size()));
    for (const auto &item : m_values.items())
        out.append(QString::fromStdString(item.key()));
    return out;
}

PreferenceStore *PreferenceStore::instance()
{
    if (g_installed)
        return g_installed;
    // Built on the first call that finds no installed store, so a program that installs its own
    // beforehand never reads the default file.
    static PreferenceStore *const builtIn = new PreferenceStore(defaultFilePath()); // lives until the process ends
    return builtIn;
}

void PreferenceStore::setInstance(PreferenceStore *store)
{
    g_installed = store;
}

QString PreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}
