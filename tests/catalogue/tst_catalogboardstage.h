#pragma once

// What the board's tests share: catalogues made to measure, the board shown in an offscreen
// window with a resolver that counts its calls, and readers of what the board drew.

#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "catalogue/catalogbackgroundbuilder.h"
#include "catalogue/catalogboarditems.h"
#include "catalogue/productscatalogwidget.h"
#include "fakes/fakemanagementserver.h"

namespace boardtest {

using Json = nlohmann::ordered_json;

// Products of one category named name, each with a description long enough to wrap.
inline Json category(const QString &name, int order, int products)
{
    Json items = Json::array();
    for (int k = 0; k < products; ++k) {
        items.push_back({{"itemName", (name + QStringLiteral(" dish ") + QString::number(k + 1)).toStdString()},
                         {"price", 12.5},
                         {"itemOrder", k},
                         {"description", "Slow roasted with herbs, served with a fresh salad, grilled vegetables, warm "
                                         "bread and our own sauce of the day"}});
    }
    return {{"categoryName", name.toStdString()}, {"categoryOrder", order}, {"items", items}};
}

// categories names with the given product counts, in order.
inline Json menu(const QList<int> &counts)
{
    Json categories = Json::array();
    for (int i = 0; i < counts.size(); ++i)
        categories.push_back(category(QStringLiteral("Group %1").arg(QChar(u'A' + i)), i, counts[i]));
    return categories;
}

// The assigned object of one day part with this theme, these categories and design keys.
inline Json catalogue(const Json &theme, const Json &categories = Json::array(), const Json &design = Json::object())
{
    Json partDesign = design;
    partDesign["theme"] = theme;
    const Json dayPart = {
        {"partId", 1}, {"partContent", {{"title", "Menu"}, {"categories", categories}}}, {"partDesign", partDesign}};
    return {{"publishedRefId", "pr-1"}, {"config", {{"dayParts", Json::array({dayPart})}}}};
}

// Every item at or below root, through visual children.
inline void collect(QQuickItem *root, QList<QQuickItem *> &out)
{
    if (!root)
        return;
    out << root;
    for (QQuickItem *child : root->childItems())
        collect(child, out);
}

inline QList<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> all;
    collect(root, all);
    QList<QQuickItem *> out;
    for (QQuickItem *item : all) {
        if (item->objectName() == name)
            out << item;
    }
    return out;
}

// The texts drawn at or below root, in tree order.
inline QStringList texts(QQuickItem *root)
{
    QList<QQuickItem *> all;
    collect(root, all);
    QStringList out;
    for (QQuickItem *item : all) {
        if (item->inherits("QQuickText") && item->isVisible())
            out << item->property("text").toString();
    }
    return out;
}

// The product cards of every section at or below root.
inline QList<QQuickItem *> cards(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *holder : named(root, QStringLiteral("sectionCards")))
        out << holder->childItems();
    return out;
}

// A page's columns as "Heading: first dish .. last dish" per slice, columns split by " | ".
inline QString describe(const catalog::CatalogPage &page)
{
    QStringList columns;
    for (const catalog::CatalogColumn &column : page) {
        QStringList slices;
        for (const catalog::ProductCategory &slice : column) {
            const auto visible = slice.visibleItems();
            slices << slice.categoryName + QStringLiteral(": ") +
                          (visible.empty()
                               ? QString()
                               : visible.front().itemName + QStringLiteral(" .. ") + visible.back().itemName);
        }
        columns << slices.join(QStringLiteral("; "));
    }
    return columns.join(QStringLiteral(" | "));
}

inline QString describe(const catalog::CatalogPages &pages)
{
    QStringList out;
    for (const catalog::CatalogPage &page : pages)
        out << describe(page);
    return out.join(QStringLiteral("\n"));
}

// One board in an offscreen window, its background built by the shared builder and resolved by
// a resolver that counts its calls and answers the fake server's address.
class BoardStage {
public:
    FakeManagementServer *server = nullptr;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<catalog::CatalogBackgroundBuilder> builder;
    std::unique_ptr<catalog::ProductsCatalogWidget> board;
    std::unique_ptr<QQuickItem> view;
    catalog::CatalogBoardItems *items = nullptr;
    QStringList resolved;
    FontManager *fonts = nullptr;

    void setUp(FakeManagementServer *s, catalog::CatalogBackgroundServices services)
    {
        server = s;
        resolved.clear();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        items = new catalog::CatalogBoardItems(engine.get());
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::white);
        builder = std::make_unique<catalog::CatalogBackgroundBuilder>(std::move(services));
    }

    void tearDown()
    {
        view.reset();
        board.reset();
        builder.reset();
        window.reset();
        engine.reset();
    }

    catalog::CatalogBoardArgs args(const Json &object, int generation = 1, QSize size = QSize(960, 540))
    {
        catalog::CatalogBoardArgs a;
        a.assignedObject = object;
        a.generation = generation;
        a.boardWidth = size.width();
        a.boardHeight = size.height();
        a.baseUrl = server->baseUrl();
        a.fontManager = fonts;
        QStringList *log = &resolved;
        const QString base = server->baseUrl();
        a.backgroundResolver = [log, base](QString path, bool isVideo) -> QCoro::Task<std::optional<QString>> {
            *log << (isVideo ? QStringLiteral("video:") : QStringLiteral("image:")) + path;
            co_return base + path;
        };
        catalog::CatalogBackgroundBuilder *shared = builder.get();
        a.backgroundBuilder = [shared](const QString &location, const QString &path, bool isVideo) {
            return shared->build(location, path, isVideo);
        };
        return a;
    }

    // The board shown at its size.
    [[nodiscard]] bool show(catalog::CatalogBoardArgs a)
    {
        const QSize size(int(a.boardWidth), int(a.boardHeight));
        view.reset();
        board = std::make_unique<catalog::ProductsCatalogWidget>(std::move(a));
        view.reset(items->create(engine.get(), catalog::boardViewComponent(),
                                 {{QStringLiteral("controller"), QVariant::fromValue(board.get())}},
                                 window->contentItem()));
        if (!view)
            return false;
        view->setSize(size);
        window->resize(size);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    QImage shot() const { return window->grabWindow(); }

    // The page view's strip has come to rest on the board's page.
    bool settled() const
    {
        QQuickItem *pages = board->pagesItem();
        QQuickItem *strip = board->pageStrip();
        return pages && strip && !board->isSliding() &&
               qFuzzyCompare(1 + strip->x(), 1 - board->page() * pages->width());
    }
};

} // namespace boardtest
