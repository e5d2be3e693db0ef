/*
 * Hands a board its background view, keeping the current one while the theme key and kind match
 * and replacing it otherwise. Image and video controllers share the one slot m_view, and m_isVideo
 * records which kind was put there.
 */
#include "catalogue/catalogbackgroundbuilder.h"

#include "catalogue/catalogbackgroundimage.h"
#include "catalogue/catalogbackgroundvideo.h"

namespace catalog {

CatalogBackgroundBuilder::CatalogBackgroundBuilder(CatalogBackgroundServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

CatalogBackgroundView CatalogBackgroundBuilder::build(const QString &location, const QString &themePath, bool isVideo)
{
    const QString wanted = key(themePath);
    // m_view is tested too because it starts null and clears itself when the view is destroyed
    // elsewhere; a matching key then still builds a new view.
    if (m_view && wanted == m_key && isVideo == m_isVideo) {
        if (auto *video = qobject_cast<CatalogBackgroundVideo *>(m_view.data())) {
            video->setPath(location);
            return {CatalogBackgroundVideo::component(), video};
        }
        // The cast holds because the kind matched and the view is not a video.
        auto *image = static_cast<CatalogBackgroundImage *>(m_view.data());
        image->setPath(location);
        return {CatalogBackgroundImage::component(), image};
    }
    // The old view's item is taken down by the board in this turn; its controller goes after.
    if (m_view)
        m_view->deleteLater();
    m_key = wanted;
    m_isVideo = isVideo;
    if (isVideo) {
        auto *video = new CatalogBackgroundVideo(location, m_services, this);
        m_view = video;
        return {CatalogBackgroundVideo::component(), video};
    }
    auto *image = new CatalogBackgroundImage(location, m_services, this);
    m_view = image;
    return {CatalogBackgroundImage::component(), image};
}

} // namespace catalog
