#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "kiosk/kioskanswers.h"

namespace kiosk {

// The kiosk's own file picker: a visitor may only pick files below one folder, never the machine's
// other files, and a file too big to send is refused by its size before a byte of it is read.
class KioskFilePicker {
public:
    // The largest file a field takes when it sets no "MAX_FILE_SIZE".
    static constexpr qint64 kDefaultSizeLimit = 25LL * 1024 * 1024;

    explicit KioskFilePicker(const QString &folder);
    // The configuration asset's "kioskUploadFolder", else where removable media mount for this user.
    static KioskFilePicker fromConfiguration();
    static QString removableMediaFolder();

    // The folder as given, and whether it exists.
    const QString &folder() const { return m_folder; }
    bool isAvailable() const;

    struct Entry {
        QString name;
        QString path; // relative to the folder, "/" separated
        bool isFolder = false;
        qint64 size = 0;
    };
    // The sub-folders and the files of the given extensions (any file when empty) of a folder below
    // the picker's folder; folders first, each group by name. Nothing outside the folder is listed.
    std::vector<Entry> list(const QString &relativeFolder, const QStringList &extensions) const;

    enum class Refusal { none, outside, notAFile, tooLarge, empty, unreadable };
    struct Pick {
        std::optional<KioskFile> file;
        Refusal refusal = Refusal::none;
        qint64 size = 0;
        QString error;
    };
    // Reads one file below the folder, refusing a path that resolves elsewhere and a file above limit.
    Pick open(const QString &relativePath, qint64 limit) const;

    // The field's "MAX_FILE_SIZE" when it has one, else kDefaultSizeLimit.
    static qint64 sizeLimitFor(const KioskRequiredField &field);

private:
    // The canonical path of a path below the folder, or none when it resolves outside.
    std::optional<QString> resolveInside(const QString &relativePath) const;

    QString m_folder;
};

} // namespace kiosk
