#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/jsontext.h"
#include "render/contentview.h"
#include "render/widgetdispatch.h"

class AssetManager;
class SchedulePreloader;

// Where a schedule's item views play their media from. A path the pre-loading or an earlier
// resolution found locally is played from the file; any other plays from the server at once while
// one background resolution per path runs, and a local answer asks the player to rebuild.
class ScheduleItemEnvironment : public QObject, public ContentEnvironment {
    Q_OBJECT
public:
    ScheduleItemEnvironment(SchedulePreloader *preloader, std::function<AssetManager &()> cache,
                            QObject *parent = nullptr);

    // The source to show now: held local file, else the server address ("" for no path).
    QString resolveMediaPathSync(const OrderedJson &object);
    // Asks the media cache and holds its answer for the path, local or network.
    QCoro::Task<std::optional<QString>> resolveElementData(OrderedJson object);
    bool resolutionInFlight(const QString &path) const { return m_inFlight.contains(QStringLiteral("media:") + path); }

    QCoro::Task<std::optional<QString>> getElementData(nlohmann::ordered_json item, QString objectType) override;
    QCoro::Task<QStringList> resolvePdfPageUrls(nlohmann::ordered_json item) override;
    QStringList cachedPdfPages(const QString &key) const override { return m_pages.value(key); }
    void storePdfPages(const QString &key, const QStringList &pages) override { m_pages.insert(key, pages); }

Q_SIGNALS:
    // A background resolution found a local file: views built from now on play it.
    void localFileResolved();

private:
    QPointer<SchedulePreloader> m_preloader;
    std::function<AssetManager &()> m_cache;
    QSet<QString> m_inFlight;
    QHash<QString, QStringList> m_pages;
};

// The content id a schedule item's playback is recorded under: the object's own id by type, else
// the item's id ("unknown" when absent), "_" and the object type.
QString scheduleItemContentId(const OrderedJson &item);

// The view of one schedule item: the registry's web page, the schedule's own media view, the
// template filling the area, the playlist player for a playlist, the widget dispatch's view of a
// widget, and an error view for an item without an object or of another type. args gets the item's
// object and what its view reads.
ContentViewType scheduleItemViewType(const OrderedJson &item, ContentArgs &args);

// A widget item's view in a playlist or schedule, from the widget dispatch; args gets the type the
// view is for and, in detail["key"], the key the view keeps its state under. stableKey: the
// playlist's key of a kind of view at the item's index.
ContentViewType playerWidgetView(WidgetContainer container, const OrderedJson &object, ContentArgs &args,
                                 std::function<QString(const QString &kind)> stableKey = {});
