#include "core/fontfacekeeper.h"

#include <QSet>

#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontengine_p.h>

namespace {

// Held until the process ends; reachable, so the leak checker leaves them alone.
QSet<QFontEngine::FaceId> &keptFaces()
{
    static auto *faces = new QSet<QFontEngine::FaceId>();
    return *faces;
}

QList<QFontEngine *> &keptEngines()
{
    static auto *engines = new QList<QFontEngine *>();
    return *engines;
}

void keep(QFontEngine *engine)
{
    if (!engine)
        return;
    if (engine->type() == QFontEngine::Multi) {
        auto *multi = static_cast<QFontEngineMulti *>(engine);
        // The fallbacks a multi engine has loaded sit in its slots; the empty ones were never built.
        for (int i = 0; i <= multi->fallbackFamilyCount(); ++i)
            keep(multi->engine(i));
        return;
    }
    const QFontEngine::FaceId face = engine->faceId();
    if ((face.filename.isEmpty() && face.uuid.isEmpty()) || keptFaces().contains(face))
        return;
    engine->ref.ref();
    keptFaces().insert(face);
    keptEngines().append(engine);
}

} // namespace

void keepFontFacesInUse()
{
    QFontCache *cache = QFontCache::instance();
    for (auto it = cache->engineCache.cbegin(); it != cache->engineCache.cend(); ++it)
        keep(it.value().data);
    for (QFontEngineData *data : std::as_const(cache->engineDataCache)) {
        for (QFontEngine *engine : data->engines)
            keep(engine);
    }
}
