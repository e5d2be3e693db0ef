#pragma once

#include <QByteArray>
#include <QString>

// The host keys of the lift controllers, shared by every lift display of the process: the first key a
// controller shows is pinned, and a different one is refused until the pins are cleared. They are kept
// in an owner-only file of the application's data folder, so a restart trusts nothing new.
namespace konehostkeys {

enum class Verdict {
    // First sight (now pinned) or the pinned key.
    accepted,
    // Another key than the pinned one; `firstRefusal` says whether this label was refused before.
    refused,
};

struct Check {
    Verdict verdict = Verdict::accepted;
    bool firstRefusal = false;
};

// `label` is host + ":" + port; `fingerprint` the key's hash bytes. Safe from any thread.
Check check(const QString &label, const QByteArray &fingerprint);

// The file, by default "lift_known_hosts" in the application data folder; tests point it elsewhere.
QString filePath();
void setFilePath(const QString &path);

} // namespace konehostkeys

// Forgets every pinned lift controller key, in memory and on disk: the settings' cache clearing calls it
// once a controller has been replaced. False when the file could not be removed.
bool clearKoneHostKeyPins();
