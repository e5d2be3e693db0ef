#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "render/elementframing.h"

class SessionTracker;
struct TemplateElementContext;

// Where the management server answers; media and pages of the assignment are addressed below it.
struct ServerConnection {
    QString scheme;
    QString host;
    QString port;

    // scheme + "://" + host + ":" + port
    QString baseUrl() const;
    // A server path made absolute: "http…" stays as it is, "" stays empty, anything else goes below
    // the base address with exactly one "/" between port and path.
    QString completeServerPath(const QString &path) const;
};

// What the views need of the main screen without knowing it.
class ContentEnvironment {
public:
    virtual ~ContentEnvironment() = default;
    // The playable location of an item: cached file or network address; none when unknown.
    virtual QCoro::Task<std::optional<QString>> getElementData(nlohmann::ordered_json item, QString objectType) = 0;
    // The page locations of a document, resolved once per list of page paths.
    virtual QCoro::Task<QStringList> resolvePdfPageUrls(nlohmann::ordered_json item) = 0;
    virtual QStringList cachedPdfPages(const QString &key) const = 0;
    virtual void storePdfPages(const QString &key, const QStringList &pages) = 0;
    // {"latitude": …, "longitude": …} of the screen once known; by default the stored one.
    virtual std::optional<nlohmann::ordered_json> deviceLocation() const;
};

// Everything a content view is built from.
struct ContentArgs {
    QString objectType;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Changes whenever a new object arrives, even with equal content.
    int generation = 0;
    ServerConnection server;
    SessionTracker *tracker = nullptr;
    QDateTime assignedAt;
    ContentEnvironment *environment = nullptr;
    // What the dispatcher worked out for the view (a queue screen's designs).
    nlohmann::ordered_json detail = nlohmann::ordered_json::object();
    // Set while a template element's content is built ("element:<elementType>" views).
    const TemplateElementContext *element = nullptr;
};

// A view: a QML component whose root takes `required property … controller`, and the C++ controller
// that makes every decision for it.
struct ContentViewType {
    QUrl component;
    std::function<QObject *(const ContentArgs &)> create;
    // The same view shown again for a rebuild; may be empty.
    std::function<void(QObject *, const ContentArgs &)> update;
    // Template element content only: how the element's frame holds it; empty: framed with the
    // element's own style.
    std::function<ElementFraming(const ContentArgs &)> framing = {};
};

// The one place where content libraries offer their views by object or element type; containers and the
// dispatcher find their children's views here.
class ContentViewRegistry {
public:
    static ContentViewRegistry &instance();

    void registerView(const QString &type, ContentViewType view);
    const ContentViewType *find(const QString &type) const;
    // The neutral view naming a type nobody has registered.
    ContentViewType placeholder() const;

private:
    QHash<QString, ContentViewType> m_views;
};
