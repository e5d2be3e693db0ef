/*
 * Remembers one fingerprint per host and port label and turns away any other fingerprint that
 * later comes under that label. All state sits in one process-wide object: the public functions
 * take its mutex, then call helpers that expect it to be held. The file is read at the first check
 * and rewritten whole whenever a new label is pinned.
 */
#include "serverwidgets/konehostkeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <mutex>

#include "base/appfunctions.h"

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The mutex guards every other field and is not recursive, so the helpers ending in Locked must
// not take it again.
struct Pins {
    std::mutex mutex;
    QString path;
    bool loaded = false;
    QHash<QString, QByteArray> keys;
    QSet<QString> refused;
};

Pins &pins()
{
    static Pins state;
    return state;
}

QString pathLocked(Pins &state)
{
    if (state.path.isEmpty())
        state.path =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/lift_known_hosts");
    return state.path;
}

// "<host>:<port> <base64 of the fingerprint>" a line.
void loadLocked(Pins &state)
{
    if (state.loaded)
        return;
    // Set before the file is opened, so a missing or unreadable file counts as no pins and is not
    // tried again at each check.
    state.loaded = true;
    QFile file(pathLocked(state));
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        // A line that does not split into exactly two fields is skipped, so one damaged line does
        // not cost the other pins. "lift:22 q83v" gives the label "lift:22" and the bytes AB CD
        // EF.
        if (fields.size() != 2 || fields[0].isEmpty())
            continue;
        const QByteArray key = QByteArray::fromBase64(fields[1]);
        if (!key.isEmpty())
            state.keys.insert(QString::fromUtf8(fields[0]), key);
    }
}

bool saveLocked(Pins &state)
{
    const QString path = pathLocked(state);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The temporary file takes the target's permissions: make the target owner-only first.
    if (!QFileInfo::exists(path)) {
        // NewOnly fails when the file has appeared since the test above; that is no error here, as
        // the file only has to exist.
        QFile seed(path);
        if (!seed.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) && !QFileInfo::exists(path))
            return false;
    } else if (!QFile::setPermissions(path, kOwnerOnly)) {
        return false;
    }
    // The new content replaces the old file only at commit(), so a write that fails halfway leaves
    // the earlier pins on disk.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly)) {
        out.cancelWriting();
        return false;
    }
    QByteArray text;
    for (auto it = state.keys.cbegin(); it != state.keys.cend(); ++it)
        text += it.key().toUtf8() + ' ' + it.value().toBase64() + '\n';
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

namespace konehostkeys {

Check check(const QString &label, const QByteArray &fingerprint)
{
    Pins &state = pins();
    std::lock_guard lock(state.mutex);
    loadLocked(state);
    const auto found = state.keys.constFind(label);
    if (found == state.keys.constEnd()) {
        state.keys.insert(label, fingerprint);
        // A failed save is only logged: the key stays pinned in memory and is accepted until the
        // process ends.
        if (!saveLocked(state))
            safePrint(QStringLiteral("koneelevator: could not save the host key of ") + label, 1);
        return {};
    }
    // Same length and same bytes.
    if (found.value() == fingerprint)
        return {};
    Check refusal;
    refusal.verdict = Verdict::refused;
    // True once per label, until the pins are cleared or the path is changed.
    refusal.firstRefusal = !state.refused.contains(label);
    state.refused.insert(label);
    return refusal;
}

QString filePath()
{
    Pins &state = pins();
    std::lock_guard lock(state.mutex);
    return pathLocked(state);
}

void setFilePath(const QString &path)
{
    Pins &state = pins();
    std::lock_guard lock(state.mutex);
    state.path = path;
    // Makes the next check read the new file; pins from the old one are dropped, not carried over.
    state.loaded = false;
    state.keys.clear();
    state.refused.clear();
}

} // namespace konehostkeys

bool clearKoneHostKeyPins()
{
    Pins &state = pins();
    std::lock_guard lock(state.mutex);
    state.keys.clear();
    state.refused.clear();
    // Marks the empty set as current, so pins do not come back from the file even when removing it
    // fails.
    state.loaded = true;
    const QString path = pathLocked(state);
    return !QFileInfo::exists(path) || QFile::remove(path);
}
