/*
 * Turns the plans computed for product cards and category sections into live QML items.
 * createCategorySection makes the section and calls createProductCard for each planned item, which
 * picks a card builder by the plan's style. A builder creates the card's QML view, then fills the
 * holder items that view exposes with badges, pictures, chips and prices, and finally calls
 * rotate, which keeps those parts on the same price option. Everything built from QML goes through
 * create, which returns null on failure. The height functions at the end polish a finished section
 * first, so it can be measured before it is on a window.
 */
#include "catalogue/catalogviews.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>

#include "base/appfunctions.h"
#include "catalogue/catalogmarkviews.h"
#include "catalogue/catalogphoto.h"
#include "catalogue/catalogprice.h"
#include "catalogue/catalogviewitems.h"
#include "catalogue/catalogviewsupport.h"

namespace catalog {

namespace views {

// Builds the view in two phases: beginCreate makes the object, then properties and parents are
// set, and completeCreate finishes it. Values given here are thus in place before the view's
// completion handlers run. The result belongs to parent; with a null parent it belongs to the
// caller.
QQuickItem *create(QQmlEngine *engine, const char *name, QQuickItem *parent, const QVariantMap &properties)
{
    if (!engine)
        return nullptr;
    // One compiled component per view and engine, kept by the engine.
    const QString key = QStringLiteral("catalogView_") + QLatin1String(name);
    // The object name doubles as the cache key. Only direct children of the engine are searched,
    // which is where the component is parented below, so it lives as long as the engine.
    auto *component = engine->findChild<QQmlComponent *>(key, Qt::FindDirectChildrenOnly);
    if (!component) {
        component = new QQmlComponent(
            engine, QUrl(QStringLiteral("qrc:/Vitrana/Catalogue/") + QLatin1String(name) + QStringLiteral(".qml")),
            QQmlComponent::PreferSynchronous, engine);
        component->setObjectName(key);
    }
    QObject *object = component->beginCreate(engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    // Two cases end here: the component could not create anything, or its root object is not a
    // visual item. In the second case the object exists and has no owner yet, so it is deleted;
    // deleting null in the first does nothing.
    if (!item) {
        safePrint(QStringLiteral("❌ ProductsCatalog view %1: %2").arg(QLatin1String(name), component->errorString()),
                  1);
        delete object;
        return nullptr;
    }
    for (auto it = properties.begin(); it != properties.end(); ++it)
        item->setProperty(it.key().toUtf8().constData(), it.value());
    // The two parents do different jobs: the QObject parent owns the item and deletes it, the
    // parent item places it in the scene. Setting the parent item also tells a CatalogFlow or
    // CatalogRotatingSlot about its new child, which lays it out.
    item->setParent(parent);
    item->setParentItem(parent);
    component->completeCreate();
    return item;
}

// Reads the item a view exposes under a property name, the place where C++ adds its children. A
// null view, an unknown property or a value that is not an item gives null.
QQuickItem *holder(QQuickItem *view, const char *property)
{
    return view ? view->property(property).value<QQuickItem *>() : nullptr;
}

// A family set in the context wins; otherwise the application's default font is used.
QString family(const CatalogViewContext &context)
{
    return context.fontFamily.value_or(QGuiApplication::font().family());
}

QQuickItem *badge(const CatalogViewContext &context, const BadgeSpec &spec, QQuickItem *parent)
{
    QQuickItem *view =
        create(context.engine, "CatalogBadge", parent, {{QStringLiteral("fontFamily"), family(context)}});
    // The spec is applied after create has completed the view, so only the font family is known
    // during its creation.
    applyBadge(view, spec);
    return view;
}

QQuickItem *chip(const CatalogViewContext &context, const ChipSpec &spec, QQuickItem *parent)
{
    QQuickItem *view = create(context.engine, "CatalogChip", parent, {{QStringLiteral("fontFamily"), family(context)}});
    // Direction comes from the design here, while the flow around the chips takes it from the
    // plan.
    applyChip(view, spec, context.design.isRtl());
    return view;
}

QString lineStyle(const LineSpec &line)
{
    switch (line.kind) {
    case LineKind::dotted:
        return QStringLiteral("dotted");
    case LineKind::dashed:
        return QStringLiteral("dashed");
    case LineKind::doubleBar:
        return QStringLiteral("double");
    // Solid leaves the switch and shares the final return, so a value outside the enumeration also
    // yields a solid line.
    case LineKind::solid:
        break;
    }
    return QStringLiteral("solid");
}

namespace {

// The sizes of one option's texts in each price view, at the view's scale.
struct OptionLook {
    double labelSize = 0;
    Argb labelColor = 0;
    double amountSize = 0;
    double amountSizeAlone = 0; // an option without label (text-only)
    Argb amountColor = 0;
    bool struck = false;
    double lineHeight = 1;
};

// Picks sizes and colours for all options of one price at once. Sizes are factors times
// priceScale: at scale 2 a withImages amount is 29.2 for a single price and 26.4 among several.
OptionLook optionLook(const CatalogTheme &theme, const CardPlan &plan, bool single)
{
    const double k = plan.priceScale;
    OptionLook look;
    // The hero is left out here: an unavailable hero keeps the accent colour and is not struck
    // through.
    const bool unavailable = plan.unavailable && plan.priceStyle != PriceStyle::gridHero;
    look.amountColor = unavailable ? theme.tagsAndLeaders : theme.pricesAndAccent;
    look.struck = unavailable;
    switch (plan.priceStyle) {
    case PriceStyle::withImages:
        look.labelSize = 9.8 * k;
        look.labelColor = theme.tagsAndLeaders;
        look.amountSize = single ? 14.6 * k : 13.2 * k;
        look.amountSizeAlone = look.amountSize;
        break;
    case PriceStyle::textOnly:
        look.labelSize = 10.5 * k;
        look.labelColor = theme.tagsAndLeaders;
        look.amountSize = 15 * k;
        look.amountSizeAlone = 16 * k;
        break;
    case PriceStyle::gridHero:
        // The hero's price size is its scale (36); its lines keep the font's own height.
        look.labelSize = 0.6 * k;
        look.labelColor = theme.descriptions;
        look.amountSize = k;
        look.amountSizeAlone = k;
        look.lineHeight = 0;
        break;
    }
    return look;
}

} // namespace

// Builds the price view and one option item per text, and returns the inner container of the
// options, not the outer view. That container is what showPriceOption expects as priceView: a
// rotating slot when options take turns, otherwise a row.
QQuickItem *price(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan, QQuickItem *parent)
{
    const CatalogTheme &theme = context.design.theme;
    const double k = plan.priceScale;
    const bool single = item.price.isSingle();
    const std::vector<PriceText> texts = priceTexts(item.price, context.design.currency, plan.priceStyle);
    const OptionLook look = optionLook(theme, plan, single);
    const bool hero = plan.priceStyle == PriceStyle::gridHero;
    // A rotating hero still counts as not rotating for the view: its options stay side by side and
    // are dimmed in turn, so they need the row and not the slot.
    QVariantMap props{{QStringLiteral("rtl"), plan.rtl}, {QStringLiteral("rotating"), plan.rotates && !hero}};
    if (plan.priceStyle == PriceStyle::withImages) {
        // The padding depends on the number of options: at scale 1 a single price gets 1.47 above
        // and 3.04 below, several get 0.47 and 0.
        props[QStringLiteral("paddingTop")] = single ? 1.47 * k : 0.47 * k;
        props[QStringLiteral("paddingBottom")] = single ? 3.04 * k : 0.0;
        props[QStringLiteral("spacing")] = 8.5 * k;
    } else if (plan.priceStyle == PriceStyle::textOnly) {
        props[QStringLiteral("spacing")] = 8 * k;
    }
    QQuickItem *view = create(context.engine, "CatalogPrice", parent, props);
    if (!view)
        return nullptr;
    view->setObjectName(QStringLiteral("catalogPrice"));
    // The choice must agree with the rotating property above, since showPriceOption acts on the
    // slot only if it gets a CatalogRotatingSlot.
    QQuickItem *options = holder(view, plan.rotates && !hero ? "slot" : "row");
    if (hero && options) {
        // The hero's options wrap in the text column.
        options->setProperty("spacing", 0.7 * k);
        options->setProperty("lineSpacing", 0.2 * k);
    }
    // Options are created in the order of the texts, and that order is the index used later to
    // show one of them.
    for (const PriceText &text : texts) {
        const bool labelled = !text.label.isEmpty();
        QQuickItem *option = create(context.engine, "CatalogPriceOption", options,
                                    {{QStringLiteral("fontFamily"), family(context)},
                                     {QStringLiteral("label"), text.label},
                                     {QStringLiteral("labelSize"), look.labelSize},
                                     {QStringLiteral("labelColor"), toColor(look.labelColor)},
                                     {QStringLiteral("amount"), text.amount},
                                     {QStringLiteral("amountSize"), labelled ? look.amountSize : look.amountSizeAlone},
                                     {QStringLiteral("amountColor"), toColor(look.amountColor)},
                                     {QStringLiteral("struck"), look.struck},
                                     {QStringLiteral("lineHeight"), look.lineHeight}});
        if (option)
            option->setObjectName(QStringLiteral("priceOption"));
    }
    // A single hero price has no other option to be dimmed against, so it keeps its full opacity.
    if (hero && single && !texts.empty())
        return options;
    // Shows the starting option without asking for an animation; later changes come through
    // rotate.
    showPriceOption(options, plan, plan.index, false);
    return options;
}

// Has two ways to bring an option forward: a slot gets a new index and fades by itself, while the
// hero's options are faded here one by one. A plain row of another style is left as it is, since
// all its options show together.
void showPriceOption(QQuickItem *priceView, const CardPlan &plan, int index, bool animated)
{
    if (!priceView)
        return;
    if (plan.priceStyle != PriceStyle::gridHero) {
        if (auto *slot = qobject_cast<CatalogRotatingSlot *>(priceView))
            slot->setCurrentIndex(index);
        return;
    }
    // The hero keeps every option in place and dims those not on show.
    const QList<QQuickItem *> options = priceView->childItems();
    // With three rotating options and index 1 the opacities become 0.35, 1 and 0.35; without
    // rotation all three are 1.
    for (qsizetype i = 0; i < options.size(); ++i)
        fadeItem(options[i], !plan.rotates || i == index ? 1.0 : 0.35, animated ? 300 : 0);
}

// Adds one flow per chip list to the slot, in list order, so that the slot's index selects a list.
// Nothing is created when there is no slot or no list.
void chips(const CatalogViewContext &context, const CardPlan &plan, QQuickItem *slot)
{
    if (!slot || plan.chipLists.empty())
        return;
    const bool hero = plan.style == CardStyle::imageGridHero;
    for (const QStringList &list : plan.chipLists) {
        // The flow is a child of the slot from the start, so each chip added below can change its
        // size, and the slot lays out again through its watched signals.
        auto *flow = new CatalogFlow(slot);
        flow->setParent(slot);
        flow->setObjectName(QStringLiteral("chipList"));
        flow->setSpacing(plan.chipGap);
        flow->setLineSpacing(plan.chipLineGap);
        flow->setRtl(plan.rtl);
        for (const QString &tag : list)
            chip(context,
                 hero ? heroChip(tag, context.design.theme) : mockChip(tag, context.design.theme, plan.chipScale),
                 flow);
    }
    // A plan that does not rotate shows its first list. In a holder that is not a rotating slot
    // the flows are added, but no index is set.
    if (auto *rotating = qobject_cast<CatalogRotatingSlot *>(slot))
        rotating->setCurrentIndex(plan.rotates ? plan.index : 0);
}

// Creates one photo per distinct image path and returns, for each option, the index of its photo.
// Options with paths a, b, a give two photos and the result 0, 1, 0. The slot then stays on the
// same photo when two neighbouring options share it, instead of fading between equal pictures.
std::vector<int> pictures(const CardPlan &plan, const ProductItem &item, QQuickItem *slot, bool thumbnail,
                          double radius)
{
    std::vector<int> pictureOfOption;
    if (!slot)
        return pictureOfOption;
    // Without rotation one picture is enough, so only index 0 is looked up.
    const std::size_t options = plan.rotates ? item.price.options.size() : 1;
    std::vector<std::optional<QString>> paths;
    for (std::size_t i = 0; i < options; ++i) {
        const std::optional<QString> path = currentImagePath(item, plan.rotates, static_cast<int>(i));
        // Absent paths compare equal to each other, so all options without a path share one photo.
        auto found = std::find(paths.begin(), paths.end(), path);
        if (found == paths.end()) {
            paths.push_back(path);
            // push_back can move the vector's storage and invalidate iterators, so found is taken
            // anew before the index is computed from it.
            found = paths.end() - 1;
        }
        pictureOfOption.push_back(static_cast<int>(found - paths.begin()));
    }
    // Photos are created in the order of paths, because the returned indices count on the slot's
    // children having that order.
    for (const std::optional<QString> &path : paths) {
        auto *photo = new CatalogPhoto(slot);
        photo->setParent(slot);
        photo->setObjectName(QStringLiteral("cardPhoto"));
        if (thumbnail && plan.thumbnail) {
            // The spec is copied because the plan is const and each photo gets its own image;
            // radius is not read on this path.
            ThumbnailSpec spec = *plan.thumbnail;
            spec.image = networkImageUrl(path);
            applyThumbnail(photo, spec);
        } else {
            // A tile's empty path shows the placeholder; a picture that fails leaves what is behind.
            const bool empty = !path || path->isEmpty();
            photo->setSource(networkImageUrl(path));
            photo->setFill(empty || plan.style == CardStyle::imageGridHero ? toColor(plan.photoPlaceholder)
                                                                           : QColor(Qt::transparent));
            photo->setRadius(radius);
        }
    }
    // An empty result means the item rotates but has no options; index 0 is then used instead of
    // reading the vector.
    if (auto *rotating = qobject_cast<CatalogRotatingSlot *>(slot))
        rotating->setCurrentIndex(pictureOfOption.empty() ? 0 : pictureOfOption[static_cast<std::size_t>(plan.index)]);
    return pictureOfOption;
}

// Starts the controller that steps through the price options and passes each new index to prices,
// chips and pictures together. Parts may be null and are then skipped. Call it after the parts are
// built, since it only reacts to changes and does not show the first option itself.
void rotate(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan, QQuickItem *card,
            QQuickItem *priceView, QQuickItem *chipSlot, QQuickItem *pictureSlot, std::vector<int> pictureOfOption)
{
    if (!plan.rotates || !card)
        return;
    // The card owns the controller and is also the context of the connection below, so the
    // rotation ends with the card.
    auto *rotation = new PriceRotationController(context.clock, card);
    rotation->setObjectName(QStringLiteral("priceRotation"));
    rotation->setItem(item, context.design.rotation);
    // The lambda outlives this call, and a part may be destroyed before the card; these pointers
    // then read as null and the part is skipped.
    QPointer<QQuickItem> prices(priceView);
    QPointer<QQuickItem> chipList(chipSlot);
    QPointer<QQuickItem> picture(pictureSlot);
    // The plan and the picture indices are captured by value, because the caller's copies are gone
    // by the time the signal comes.
    QObject::connect(rotation, &PriceRotationController::indexChanged, card,
                     [rotation, plan, prices, chipList, picture, pictureOfOption] {
                         const int index = rotation->index();
                         showPriceOption(prices, plan, index);
                         if (auto *slot = qobject_cast<CatalogRotatingSlot *>(chipList.data()))
                             slot->setCurrentIndex(index);
                         auto *pictures = qobject_cast<CatalogRotatingSlot *>(picture.data());
                         // The picture index goes through pictureOfOption, while prices and chips
                         // use the option index directly. A negative index turns into a huge
                         // unsigned value and fails this check, as does every index when the list
                         // is empty.
                         if (pictures && static_cast<std::size_t>(index) < pictureOfOption.size())
                             pictures->setCurrentIndex(pictureOfOption[static_cast<std::size_t>(index)]);
                     });
}

} // namespace views

namespace {

using namespace views;

// Without a decoration the box properties are left out, so the view's own defaults stay; the
// radius is passed either way. A decoration without a border gets a transparent colour and width
// 0.
QVariantMap decorationProps(const CardPlan &plan)
{
    QVariantMap props;
    if (plan.decoration) {
        props[QStringLiteral("boxFill")] =
            plan.decoration->fill ? toColor(*plan.decoration->fill) : QColor(Qt::transparent);
        props[QStringLiteral("boxBorder")] =
            plan.decoration->border ? toColor(*plan.decoration->border) : QColor(Qt::transparent);
        props[QStringLiteral("boxBorderWidth")] = plan.decoration->border ? plan.decoration->borderWidth : 0.0;
    }
    props[QStringLiteral("radius")] = plan.radius;
    return props;
}

// Builds the card with a thumbnail at its side. All plain values go in as properties first; the
// parts whose number varies are then added to the card's holders.
QQuickItem *withImagesCard(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan,
                           QQuickItem *parent)
{
    QVariantMap props = decorationProps(plan);
    // The map from decorationProps is extended; a key present in both would take the value given
    // here.
    props.insert({{QStringLiteral("rtl"), plan.rtl},
                  {QStringLiteral("fontFamily"), family(context)},
                  {QStringLiteral("padding"), plan.padding},
                  {QStringLiteral("marginBelow"), plan.marginBelow},
                  {QStringLiteral("hasThumbnail"), plan.thumbnail.has_value()},
                  {QStringLiteral("thumbnailSide"), plan.thumbnail ? plan.thumbnail->side : 0.0},
                  {QStringLiteral("thumbnailGap"), 10.97 * plan.scale},
                  {QStringLiteral("name"), item.itemName},
                  {QStringLiteral("nameSize"), plan.name.size},
                  {QStringLiteral("nameWeight"), plan.name.weight},
                  {QStringLiteral("nameLineHeight"), plan.name.lineHeight},
                  {QStringLiteral("nameColor"), toColor(plan.name.color)},
                  {QStringLiteral("badgeGap"), plan.badgeGap},
                  {QStringLiteral("hasDescription"), plan.description.has_value()},
                  {QStringLiteral("description"), plan.description.value_or(QString())},
                  {QStringLiteral("descriptionSize"), plan.descriptionText.size},
                  {QStringLiteral("descriptionLineHeight"), plan.descriptionText.lineHeight},
                  {QStringLiteral("descriptionColor"), toColor(plan.descriptionText.color)},
                  {QStringLiteral("descriptionGap"), plan.descriptionText.gapAbove},
                  {QStringLiteral("hasChips"), !plan.chipLists.empty()},
                  {QStringLiteral("chipsGap"), plan.chipGapAbove},
                  {QStringLiteral("priceGap"), plan.priceGap},
                  {QStringLiteral("opacity"), plan.opacity}});
    QQuickItem *card = create(context.engine, "CatalogProductCardWithImages", parent, props);
    if (!card)
        return nullptr;
    // The featured badge is created before the sold out one, so it comes first among the holder's
    // children.
    if (plan.featuredBadge)
        badge(context, *plan.featuredBadge, holder(card, "badges"))->setObjectName(QStringLiteral("featuredBadge"));
    if (plan.soldOutBadge)
        badge(context, *plan.soldOutBadge, holder(card, "badges"))->setObjectName(QStringLiteral("soldOutBadge"));
    QQuickItem *thumbnails = holder(card, "thumbnails");
    std::vector<int> pictureOfOption;
    // Without a thumbnail no photos are made and the list stays empty, which rotate accepts.
    if (plan.thumbnail)
        pictureOfOption = pictures(plan, item, thumbnails, true, 0);
    QQuickItem *chipSlot = holder(card, "chips");
    chips(context, plan, chipSlot);
    QQuickItem *priceView = price(context, item, plan, holder(card, "priceHolder"));
    rotate(context, item, plan, card, priceView, chipSlot, thumbnails, std::move(pictureOfOption));
    return card;
}

// Builds the card without pictures. It has a star as a plain property instead of a featured badge,
// so only the sold out badge is created as an item.
QQuickItem *textOnlyCard(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan,
                         QQuickItem *parent)
{
    const QVariantMap props{{QStringLiteral("rtl"), plan.rtl},
                            {QStringLiteral("fontFamily"), family(context)},
                            {QStringLiteral("marginBelow"), plan.marginBelow},
                            {QStringLiteral("star"), plan.star},
                            {QStringLiteral("starSize"), plan.starSize},
                            {QStringLiteral("starLift"), plan.starLift},
                            {QStringLiteral("starColor"), toColor(context.design.theme.pricesAndAccent)},
                            {QStringLiteral("starGap"), plan.badgeGap},
                            {QStringLiteral("name"), item.itemName},
                            {QStringLiteral("nameSize"), plan.name.size},
                            {QStringLiteral("nameWeight"), plan.name.weight},
                            {QStringLiteral("nameColor"), toColor(plan.name.color)},
                            {QStringLiteral("nameMaxShare"), plan.nameMaxWidth},
                            {QStringLiteral("badgeGap"), plan.badgeGap},
                            {QStringLiteral("soldOutLift"), plan.soldOutLift},
                            {QStringLiteral("leaderColor"), toColor(plan.leader.value_or(0))},
                            {QStringLiteral("leaderOpacity"), plan.leaderOpacity},
                            {QStringLiteral("leaderLift"), plan.leaderLift},
                            {QStringLiteral("priceGap"), plan.priceGap},
                            {QStringLiteral("hasDescription"), plan.description.has_value()},
                            {QStringLiteral("description"), plan.description.value_or(QString())},
                            {QStringLiteral("descriptionSize"), plan.descriptionText.size},
                            {QStringLiteral("descriptionColor"), toColor(plan.descriptionText.color)},
                            {QStringLiteral("descriptionGap"), plan.descriptionText.gapAbove},
                            {QStringLiteral("hasChips"), !plan.chipLists.empty()},
                            {QStringLiteral("chipsGap"), plan.chipGapAbove},
                            {QStringLiteral("opacity"), plan.opacity}};
    QQuickItem *card = create(context.engine, "CatalogProductCardTextOnly", parent, props);
    if (!card)
        return nullptr;
    if (plan.soldOutBadge)
        badge(context, *plan.soldOutBadge, holder(card, "badges"))->setObjectName(QStringLiteral("soldOutBadge"));
    QQuickItem *chipSlot = holder(card, "chips");
    chips(context, plan, chipSlot);
    QQuickItem *priceView = price(context, item, plan, holder(card, "priceHolder"));
    // There is no picture slot here; with null and an empty list the rotation touches only prices
    // and chips.
    rotate(context, item, plan, card, priceView, chipSlot, nullptr, {});
    return card;
}

// Polishes children before their parent, so that a positioner arranges children whose own sizes
// are already settled. The item must not be null.
void polishTree(QQuickItem *item)
{
    // Positioners place their children only when polished; off stage nobody polishes them.
    for (QQuickItem *child : item->childItems())
        polishTree(child);
    item->ensurePolished();
}

QQuickItem *cardsOf(QQuickItem *section)
{
    return holder(section, "cards");
}

} // namespace

// Computes the card's plan once and hands the same plan to the builder, so all parts of the card
// agree. Returns null when the card's view could not be created.
QQuickItem *createProductCard(const CatalogViewContext &context, const ProductItem &item, bool hero, QQuickItem *parent)
{
    const CardPlan plan = cardPlan(item, context.design, hero, context.scale);
    QQuickItem *card = nullptr;
    switch (plan.style) {
    case CardStyle::withImages:
        card = withImagesCard(context, item, plan, parent);
        break;
    case CardStyle::textOnly:
        card = textOnlyCard(context, item, plan, parent);
        break;
    case CardStyle::imageGridTile:
    // Tile and hero share one builder, which receives the plan and with it the style.
    case CardStyle::imageGridHero:
        card = createGridCard(context, item, plan, parent);
        break;
    }
    if (card)
        card->setObjectName(QStringLiteral("catalogCard"));
    return card;
}

// Builds the heading, the optional line and the cards of one category. A category that is not to
// be shown still yields an item, empty and of size 0, so null is left to mean that creation
// failed.
QQuickItem *createCategorySection(const CatalogViewContext &context, const ProductCategory &slice, double width,
                                  QQuickItem *parent)
{
    const SectionPlan plan = sectionPlan(slice, context.design, context.scale);
    if (!plan.visible) {
        auto *empty = new QQuickItem(parent);
        empty->setParent(parent);
        empty->setObjectName(QStringLiteral("catalogSection"));
        return empty;
    }
    QVariantMap props{{QStringLiteral("rtl"), context.design.isRtl()},
                      {QStringLiteral("fontFamily"), family(context)},
                      {QStringLiteral("heading"), plan.heading},
                      {QStringLiteral("headingSize"), plan.headingSize},
                      {QStringLiteral("headingWeight"), plan.headingWeight},
                      {QStringLiteral("letterSpacing"), plan.letterSpacing},
                      {QStringLiteral("lineHeight"), plan.lineHeight},
                      {QStringLiteral("headingColor"), toColor(plan.headingColor)},
                      {QStringLiteral("showLine"), plan.line.has_value()},
                      {QStringLiteral("lineGap"), plan.lineGap},
                      {QStringLiteral("cardsGap"), plan.cardsGap},
                      {QStringLiteral("spaceBelow"), plan.spaceBelow},
                      {QStringLiteral("width"), width}};
    // The line's details are passed only when there is one; showLine above tells the view which
    // case applies.
    if (plan.line) {
        props[QStringLiteral("lineStyle")] = lineStyle(*plan.line);
        props[QStringLiteral("lineThickness")] = plan.line->thickness;
        props[QStringLiteral("lineColor")] = toColor(plan.line->color);
    }
    QQuickItem *section = create(context.engine, "CatalogCategorySection", parent, props);
    if (!section)
        return nullptr;
    section->setObjectName(QStringLiteral("catalogSection"));
    QQuickItem *cards = cardsOf(section);
    // Section cards are never heroes. An item whose card fails to build is passed over, and the
    // others still appear.
    for (const ProductItem &item : plan.items)
        createProductCard(context, item, false, cards);
    return section;
}

double sectionHeight(QQuickItem *section)
{
    if (!section)
        return 0;
    // Height is read only after polishing, as positioners may not have placed their children
    // before that.
    polishTree(section);
    return section->height();
}

// Returns the heights of the cards in child order, which is the order in which they were created.
// An item without a card has no entry, so positions match the planned items only if every card was
// built.
std::vector<double> sectionProductHeights(QQuickItem *section)
{
    std::vector<double> heights;
    QQuickItem *cards = cardsOf(section);
    // Covers a null section as well as the empty item of a hidden category, which has no cards
    // holder; polishTree needs a real item.
    if (!cards)
        return heights;
    polishTree(section);
    for (QQuickItem *card : cards->childItems())
        heights.push_back(card->height());
    return heights;
}

} // namespace catalog
