// The preference file as the store finds it at start-up: every value read in every kind, then
// one write, which prints whatever was kept.

#include <QFile>

#include "fuzzinput.h"
#include "storage/preferencestore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = QDir(fuzzinput::scratchDir()).filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(fuzzinput::bytes(data, size));
    }
    {
        PreferenceStore store(path);
        for (const QString &key : store.keys()) {
            (void)store.getString(key);
            (void)store.getInt(key);
            (void)store.getBool(key);
            (void)store.getRaw(key);
        }
        store.setString(QStringLiteral("fuzz/written"), QStringLiteral("x"));
    }
    // A damaged file is moved aside beside it: nothing may pile up from run to run.
    fuzzinput::clearScratch();
    return 0;
}
