// A rendition's media playlist as the cache reads it: its pieces, the names they are stored
// under, the local playlist written from it, and the start-up rewrite of a cached one. A name
// that could leave the rendition folder is a crash here.

#include <QUrl>

#include "fuzzinput.h"
#include "media/assetmanager_paths.h"
#include "media/hlsrenditioncache.h"

namespace {

const QString kFolder = QStringLiteral("/cache/AssetsVT/hls/42");

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Every line that names a piece must name a file directly in the folder.
void checkLocal(const QString &line)
{
    if (!line.startsWith(kFolder + u'/'))
        return;
    require(assetpaths::isSafeCacheName(line.mid(kFolder.size() + 1)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QUrl variant(QStringLiteral("https://media.example.test/streams/42/high/index.m3u8"));
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));

    const QList<HlsMediaReference> references = hlsrendition::mediaReferences(text, variant);
    const QStringList names = hlsrendition::localNames(references);
    require(names.size() == references.size());
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        require(name.isEmpty() || assetpaths::isSafeCacheName(name));
        require(name != QLatin1String("playlist.m3u8"));
        (void)hlsrendition::isFetchable(references.at(i), name);
        paths.append(hlsrendition::localSegmentRef(kFolder, name.isEmpty() ? QStringLiteral("x") : name));
    }

    const qsizetype lineCount = text.split(u'\n').size();
    const QString local = hlsrendition::localPlaylist(text, references, paths);
    require(local.split(u'\n').size() == lineCount);
    const QString repaired = hlsrendition::repairedPlaylist(local, kFolder);
    require(repaired.split(u'\n').size() == lineCount);
    for (const QString &line : repaired.split(u'\n'))
        checkLocal(line.trimmed());
    // A repaired playlist is left as it is by the next start-up.
    require(hlsrendition::repairedPlaylist(repaired, kFolder) == repaired);
    return 0;
}
