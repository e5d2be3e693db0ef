// The content slot. The object-type views come with the rendering subsystem; until then the slot
// names what is assigned and, for a media assignment, asks the media cache for the file exactly
// as the media view does (a background copy while the network address plays), so downloads, the
// cache manifest and the sweep already run end to end.

#include "serverlink/mainvitrana.h"

#include "base/appfunctions.h"
#include "base/uncaughterrors.h"

void MainVitrana::buildContentBasedOnObjectType()
{
    if (!m_mounted || screen() != QLatin1String("content"))
        return;
    // One request per assigned object: a rebuild of the same object keeps its source.
    if (m_contentGeneration == m_generation)
        return;
    m_contentGeneration = m_generation;
    if (m_objectType != QLatin1String("media")) {
        if (!m_contentSource.isEmpty()) {
            m_contentSource.clear();
            Q_EMIT contentSourceChanged();
        }
        return;
    }
    UncaughtErrors::runDetached(resolveContentSource(m_generation, m_assignedObject, m_objectType));
}

QCoro::Task<> MainVitrana::resolveContentSource(int generation, nlohmann::ordered_json item, QString objectType)
{
    const QPointer<MainVitrana> self(this);
    const std::optional<QString> location = co_await getElementData(std::move(item), std::move(objectType));
    // A newer object may have arrived meanwhile; its own request wins.
    if (!self || !m_mounted || generation != m_generation)
        co_return;
    const QString source = location.value_or(QString());
    if (source == m_contentSource)
        co_return;
    m_contentSource = source;
    Q_EMIT contentSourceChanged();
}

void MainVitrana::onPdfAssetDownloaded(const QString &name)
{
    if (!m_mounted || name.isEmpty())
        return;
    QStringList stale;
    for (auto it = m_pdfPageFutures.cbegin(); it != m_pdfPageFutures.cend(); ++it) {
        if (it.key().contains(name))
            stale << it.key();
    }
    if (stale.isEmpty())
        return;
    // The next build of the document view resolves those pages again, now from the cache.
    rebuild([this, &stale] {
        for (const QString &key : stale) {
            m_pdfPageFutures.remove(key);
            m_pdfPageCache.remove(key);
        }
    });
}
