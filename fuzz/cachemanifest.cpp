// The media cache's manifest as the cache reads it at start-up. "@cache@" in the input stands for
// the cache folder (a scratch folder holding "clip.mp4" and "hls/42/playlist.m3u8"), so that the
// seeds can name files inside it.

#include <QFile>

#include "base/jsontext.h"
#include "fuzzinput.h"
#include "media/cachemanifest.h"

namespace {

const QString &cacheFolder()
{
    static const QString folder = [] {
        const QString path = QDir(fuzzinput::scratchDir()).filePath(QStringLiteral("AssetsVT"));
        QDir().mkpath(path + QStringLiteral("/hls/42"));
        for (const QString &name : {QStringLiteral("/clip.mp4"), QStringLiteral("/hls/42/playlist.m3u8")}) {
            QFile file(path + name);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray text = fuzzinput::bytes(data, size);
    text.replace("@cache@", cacheFolder().toUtf8());
    const auto manifest = parseJson(text);
    if (!manifest || !manifest->is_object())
        return 0;
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    for (const CacheManifestRecord &record : readyManifestRecords(*manifest, cacheFolder()))
        kept[record.key.toStdString()] = record.record;
    // The next manifest write prints what was kept.
    (void)jsonToBytes(kept);
    return 0;
}
