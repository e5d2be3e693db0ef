/*
 * Connects the catalogue board to the registry of content views. A view type made here builds a
 * board from the content's arguments and later passes newer arguments to that same board; both
 * paths go through boardArgs, so creation and update read the arguments alike. The container is
 * fixed when the view type is made and decides which background lookup the board gets. Each board
 * owns one background builder, which update finds again by object name among the board's direct
 * children, so that name and parentage have to stay in step.
 */
#include "catalogue/catalogueviewtype.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>

#include "base/rendercounters.h"
#include "catalogue/catalogbackgroundbuilder.h"
#include "catalogue/catalogbackgroundresolvers.h"
#include "catalogue/catalogboarditems.h"
#include "catalogue/productscatalogwidget.h"

namespace catalog {

namespace {

const QString kBuilderName = QStringLiteral("catalogBackgroundBuilder");

CatalogBoardArgs boardArgs(WidgetContainer container, const ContentArgs &args, CatalogBackgroundBuilder *builder)
{
    CatalogBoardArgs board;
    board.assignedObject = args.object;
    board.generation = args.generation;
    const QSizeF size = catalogueBoardSize();
    board.boardWidth = size.width();
    board.boardHeight = size.height();
    board.baseUrl = args.server.baseUrl();
    switch (container) {
    case WidgetContainer::Playlist:
        board.backgroundResolver = playlistBackgroundResolver(args.server);
        break;
    case WidgetContainer::Schedule:
        board.backgroundResolver = scheduleBackgroundResolver(args.server);
        break;
    default:
        board.backgroundResolver = environmentBackgroundResolver(args.environment);
        break;
    }
    // The guarded pointer turns null once the builder is destroyed, so a later call gives an empty
    // view instead of reaching a dead object. A null builder, as when update finds none, ends the
    // same way.
    board.backgroundBuilder = [builder = QPointer<CatalogBackgroundBuilder>(builder)](
                                  const QString &location, const QString &themePath, bool isVideo) {
        return builder ? builder->build(location, themePath, isVideo) : CatalogBackgroundView{};
    };
    return board;
}

} // namespace

QSizeF catalogueBoardSize()
{
    // Hidden windows and those with an empty size are passed over, so until a window shows the
    // board takes the primary screen's size. Each update reads the size anew.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickWindow *>(window) && window->isVisible() && !window->size().isEmpty())
            return QSizeF(window->size());
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return QSizeF(screen->size());
    return {};
}

ContentViewType catalogueViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = boardViewComponent();
    view.create = [container](const ContentArgs &args) -> QObject * {
        // The builder lives as long as its board, so that an unchanged background keeps its view.
        auto *builder = new CatalogBackgroundBuilder();
        builder->setObjectName(kBuilderName);
        auto *board = new ProductsCatalogWidget(boardArgs(container, args, builder));
        // The builder has to exist before the board, whose arguments refer to it, so it can only
        // be handed over here; from then on the board deletes it.
        builder->setParent(board);
        // What the benchmarks time: the board's first frame, its measured pages and its page turns.
        rendercounters::add(rendercounters::Counter::menuBoards);
        QObject::connect(board, &ProductsCatalogWidget::paginated, board,
                         [] { rendercounters::add(rendercounters::Counter::menuMeasured); });
        QObject::connect(board, &ProductsCatalogWidget::pageChanged, board,
                         [] { rendercounters::add(rendercounters::Counter::menuTurns); });
        return board;
    };
    view.update = [container](QObject *controller, const ContentArgs &args) {
        auto *board = qobject_cast<ProductsCatalogWidget *>(controller);
        if (!board)
            return;
        board->update(boardArgs(
            container, args, board->findChild<CatalogBackgroundBuilder *>(kBuilderName, Qt::FindDirectChildrenOnly)));
    };
    return view;
}

void registerCatalogueViews()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    registry.registerView(QStringLiteral("widget:productcatalog"), catalogueViewType(WidgetContainer::Dispatch));
    registry.registerView(QStringLiteral("playlist:productcatalog"), catalogueViewType(WidgetContainer::Playlist));
    registry.registerView(QStringLiteral("schedule:productcatalog"), catalogueViewType(WidgetContainer::Schedule));
}

} // namespace catalog
