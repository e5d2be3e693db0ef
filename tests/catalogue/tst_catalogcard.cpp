// What category sections and product cards show: the layout-feel getters, the corner families,
// featured and sold-out marks and their texts left to right and right to left, thumbnails and
// photos, and the tag chips of rotating and fixed prices.
#include <QtTest>

#include "catalogue/catalogcard.h"

using namespace catalog;

namespace {

// Checks the decisions behind product cards and category sections as plain values, with no window
// or QML. Short JSON texts, written with single quotes that are turned into double ones before
// parsing, become a design, an item or a category. cardPlan and sectionPlan turn these and a board
// scale into a plan. Card plans are mostly compared as one summary line, so a row fails on an
// extra mark as well as on a missing one, while sizes are checked number by number. An apostrophe
// inside a text would break the JSON.
Json json(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

DayPartDesign design(const char *text)
{
    return DayPartDesign::fromJson(json(text));
}

ProductItem item(const char *text)
{
    return ProductItem::fromJson(json(text));
}

// Six significant digits drop the rounding noise left by multiplying and dividing by the scale, so
// a thickness comes back as 1.24 and a whole number prints as 24.
QString num(double v)
{
    return QString::number(v, 'g', 6);
}

// Edges are named by reading direction, so the expected texts stay the same right to left.
QString edgeName(Edge e)
{
    return e == Edge::start ? QStringLiteral("start") : QStringLiteral("end");
}

// The decisions of a card as one line, in a fixed order.
QString summary(const CardPlan &p)
{
    // Indexed by the value of CardStyle, so the names must follow the order of its enumerators,
    // and a new style needs a name here.
    static const char *styles[] = {"with-images", "text-only", "tile", "hero"};
    QStringList out{QString::fromLatin1(styles[static_cast<int>(p.style)])};
    // Only what differs from a plain card is listed: a card with nothing special gives its style
    // name alone.
    if (p.opacity != 1)
        out << QStringLiteral("opacity ") + num(p.opacity);
    if (p.decoration)
        out << (p.decoration->fill ? u"fill"_qs : u"outline"_qs);
    // A tile shows its featured fill as a surface colour and not as a decoration, so it needs a
    // check of its own.
    if (p.style == CardStyle::imageGridTile && p.surface == 0xFFFF9800u)
        out << u"highlight"_qs;
    if (p.star)
        out << u"star"_qs;
    if (p.featuredBadge)
        out << QStringLiteral("badge ") + p.featuredBadge->text;
    if (p.soldOutBadge)
        out << QStringLiteral("badge ") + p.soldOutBadge->text;
    for (const auto &b : p.photoBadges)
        out << QStringLiteral("photo badge ") + b.badge.text + QStringLiteral(" at ") + edgeName(b.edge);
    if (p.nameStruck)
        out << u"struck"_qs;
    // A thumbnail with an empty image is an empty frame and is reported; with no thumbnail at all
    // nothing is added. The two cases must stay apart.
    if (p.thumbnail)
        out << QStringLiteral("thumbnail ") +
                   (p.thumbnail->image.isEmpty() ? u"empty"_qs : p.thumbnail->image.toString());
    // A photo without an address stands for the placeholder picture.
    if (p.photo)
        out << QStringLiteral("photo ") + (p.photoUrl.isEmpty() ? u"placeholder"_qs : p.photoUrl.toString());
    if (p.description)
        out << u"description"_qs;
    QStringList chips;
    for (const auto &c : p.chips)
        chips << c.text;
    // No chips add no entry, so a row without tags need not mention them.
    if (!chips.isEmpty())
        out << QStringLiteral("chips ") + chips.join(u',');
    return out.join(u"; ");
}

} // namespace

// Most slots are driven by rows: the _data slot lists inputs with expected results, and the slot
// of the same name runs once per row.
class TestCatalogCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void feelGetters_data()
    {
        QTest::addColumn<QByteArray>("feel");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<bool>("dividers");
        // The modes travel through the table as int, so the enum need not be made known to Qt's
        // type system.
        const int soft = int(FeaturedMode::softFill), outline = int(FeaturedMode::outline),
                  badge = int(FeaturedMode::badgeOnly), none = int(FeaturedMode::none);
        // An empty object gives the defaults that the later rows fall back to: soft fill, radius
        // 20, spacing 16, dividers on.
        QTest::newRow("defaults") << QByteArray("{}") << soft << 20 << 16 << true;
        // Case and the separator in a mode name do not matter: this and "soft fill" in the next
        // row give the same mode. Cozy and compact both mean a spacing of 8.
        QTest::newRow("Soft_Fill, sharp, cozy, no dividers")
            << QByteArray("{'featured': 'Soft_Fill', 'corners': 'sharp', 'density': 'cozy', 'dividers': false}") << soft
            << 0 << 8 << false;
        QTest::newRow("soft fill with a blank, square, compact")
            << QByteArray("{'featured': 'soft fill', 'corners': 'Square', 'density': 'compact'}") << soft << 0 << 8
            << true;
        // Highlight is another word for soft fill, and roomy and spacious both give 24.
        QTest::newRow("highlight, soft, roomy")
            << QByteArray("{'featured': 'highlight', 'corners': 'soft', 'density': 'roomy'}") << soft << 8 << 24
            << true;
        QTest::newRow("outlined, rounded, spacious")
            << QByteArray("{'featured': 'Outlined', 'corners': 'ROUNDED', 'density': 'spacious'}") << outline << 8 << 24
            << true;
        // The getter returns 999 for a pill. The limit for cards is applied later, in cornerRadii.
        QTest::newRow("badge, pill") << QByteArray("{'featured': 'badge', 'corners': 'pill'}") << badge << 999 << 16
                                     << true;
        QTest::newRow("Badge-Only") << QByteArray("{'featured': 'Badge-Only'}") << badge << 20 << 16 << true;
        // Unknown words fall back to the defaults, 20 and 16. A line style such as dashed counts
        // as dividers being on.
        QTest::newRow("none, unknown corners and density, dashed dividers")
            << QByteArray("{'featured': 'none', 'corners': 'blob', 'density': 'airy', 'dividers': 'dashed'}") << none
            << 20 << 16 << true;
        // Dividers can be switched off by the word none in any case as well as by false.
        QTest::newRow("an unknown mode is softFill; dividers none")
            << QByteArray("{'featured': 'glow', 'dividers': 'None'}") << soft << 20 << 16 << false;
    }
    void feelGetters()
    {
        QFETCH(QByteArray, feel);
        QFETCH(int, mode);
        QFETCH(int, radius);
        QFETCH(int, spacing);
        QFETCH(bool, dividers);
        const LayoutFeel f = LayoutFeel::fromJson(json(feel.constData()));
        QCOMPARE(int(f.featuredMode()), mode);
        QCOMPARE(f.radius(), radius);
        QCOMPARE(f.spacing(), spacing);
        QCOMPARE(f.dividers(), dividers);
    }

    void corners_data()
    {
        QTest::addColumn<QString>("corners");
        QTest::addColumn<double>("card");      // in units of s
        QTest::addColumn<double>("thumbnail"); // in units of s, -1 for a circle
        // This and the two hero columns are compared as they stand, without s. The grid radius
        // gets the image grid's own scale later, as sizes() shows with 66 * g.
        QTest::addColumn<double>("grid");
        QTest::addColumn<double>("heroBadge");
        QTest::addColumn<double>("heroBoxes");
        // Pill and round differ only in the card: 16 against 20 times s.
        QTest::newRow("pill: the card stops at 16, thumbnail a circle") << "pill" << 16. << -1. << 66. << 999. << 999.;
        QTest::newRow("soft") << "soft" << 8. << 5.72 << 8. << 7.2 << 4.;
        QTest::newRow("rounded") << "rounded" << 8. << 5.72 << 8. << 7.2 << 4.;
        QTest::newRow("sharp") << "sharp" << 0. << 0. << 0. << 0. << 0.;
        QTest::newRow("square") << "square" << 0. << 0. << 0. << 0. << 0.;
        QTest::newRow("round (default)") << "round" << 20. << -1. << 66. << 999. << 999.;
    }
    void corners()
    {
        QFETCH(QString, corners);
        QFETCH(double, card);
        QFETCH(double, thumbnail);
        QFETCH(double, grid);
        QFETCH(double, heroBadge);
        QFETCH(double, heroBoxes);
        // Only the corners are set; the other feel values keep their defaults.
        LayoutFeel feel;
        feel.corners = corners;
        // A portrait board's scale: the sizes follow s whatever the shape.
        for (const auto &board : {CatalogScale::forBoard(1920, 1080), CatalogScale::forBoard(1080, 1920)}) {
            const double s = board.withImages();
            const CornerRadii r = cornerRadii(feel, s);
            QCOMPARE(r.card, card * s);
            // For a circle only the flag is checked, since -1 is a marker in the table and not a
            // radius.
            QCOMPARE(r.thumbnailCircle, thumbnail < 0);
            // qFuzzyCompare does not work against zero, which is what sharp corners give, so 1 is
            // added to both sides.
            if (thumbnail >= 0)
                QVERIFY(qFuzzyCompare(1 + r.thumbnail, 1 + thumbnail * s));
            QCOMPARE(r.grid, grid);
            QCOMPARE(r.heroFeaturedBadge, heroBadge);
            QCOMPARE(r.heroBoxes, heroBoxes);
        }
    }

    void cards_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("hero");
        QTest::addColumn<QString>("expected");
        // The object is left open on purpose: the lambda below adds further members and the
        // closing brace, so every added text starts with a comma, and an empty one gives the plain
        // item.
        const QByteArray tea = "{'itemName': 'Tea', 'itemPrice': 3, 'itemImagePath': 'https://cdn.test/tea.png'";
        const auto it = [&](const char *more) { return tea + more + '}'; };
        QTest::newRow("with-images featured: highlight fill and badge")
            << QByteArray("{}") << it(", 'isFeatured': true") << false
            << "with-images; fill; badge FEATURED; thumbnail https://cdn.test/tea.png";
        QTest::newRow("with-images featured, right to left")
            << QByteArray("{'direction': 'rtl'}") << it(", 'isFeatured': true") << false
            << "with-images; fill; badge مميزة; thumbnail https://cdn.test/tea.png";
        QTest::newRow("with-images sold out, right to left")
            << QByteArray("{'direction': 'RTL'}") << it(", 'isAvailable': false") << false
            << "with-images; opacity 0.5; badge نفدت الكمية; thumbnail https://cdn.test/tea.png";
        // Switching the badges off takes the highlight fill away too, unlike mode none in the next
        // row, which keeps the badge.
        QTest::newRow("featured badges off: no mark at all")
            << QByteArray("{'showOnBoard': {'featuredBadges': false}}") << it(", 'isFeatured': true") << false
            << "with-images; thumbnail https://cdn.test/tea.png";
        QTest::newRow("mode none keeps the badge, drops the fill")
            << QByteArray("{'theme': {'layoutAndFeel': {'featured': 'none'}}}") << it(", 'isFeatured': true") << false
            << "with-images; badge FEATURED; thumbnail https://cdn.test/tea.png";
        QTest::newRow("mode outline") << QByteArray("{'theme': {'layoutAndFeel': {'featured': 'outline'}}}")
                                      << it(", 'isFeatured': true") << false
                                      << "with-images; outline; badge FEATURED; thumbnail https://cdn.test/tea.png";
        // An empty path still counts as a picture and keeps its frame, while a missing key in the
        // next row leaves the thumbnail out.
        QTest::newRow("empty picture text: an empty frame")
            << QByteArray("{}") << QByteArray("{'itemName': 'Tea', 'itemImagePath': ''}") << false
            << "with-images; thumbnail empty";
        QTest::newRow("no picture: no thumbnail")
            << QByteArray("{}") << QByteArray("{'itemName': 'Tea'}") << false << "with-images";
        // The item does name a picture, so the frame stays, but the file address is replaced by an
        // empty one.
        QTest::newRow("a local file is never opened")
            << QByteArray("{}") << QByteArray("{'itemName': 'Tea', 'itemImagePath': 'file:///etc/passwd'}") << false
            << "with-images; thumbnail empty";
        // Unlike the direction, which is taken in either case, the display type must match
        // exactly. Anything else here ends as a card with images.
        QTest::newRow("a display type is compared as stored")
            << QByteArray("{'displayType': 'Image-Grid'}") << QByteArray("{'itemName': 'Tea'}") << false
            << "with-images";
        // The item has a picture, yet text-only shows neither thumbnail nor photo, and a star
        // takes the place of the badge.
        QTest::newRow("text-only featured: a star, no badge, no picture")
            << QByteArray("{'displayType': 'text-only'}") << it(", 'isFeatured': true, 'description': 'Hot'") << false
            << "text-only; star; description";
        QTest::newRow("text-only mode none: no star")
            << QByteArray("{'displayType': 'text-only', 'theme': {'layoutAndFeel': {'featured': 'none'}}}")
            << it(", 'isFeatured': true") << false << "text-only";
        QTest::newRow("text-only sold out, right to left")
            << QByteArray("{'displayType': 'text-only', 'direction': 'rtl'}") << it(", 'isAvailable': false") << false
            << "text-only; opacity 0.5; badge نفدت الكمية";
        // Both marks can stand on one photo because they use opposite edges, featured first in the
        // list.
        QTest::newRow("tile featured and sold out: badges at start and end")
            << QByteArray("{'displayType': 'image-grid'}") << it(", 'isFeatured': true, 'isAvailable': false") << false
            << "tile; opacity 0.5; highlight; photo badge FEATURED at start; photo badge SOLD OUT at end; photo "
               "https://cdn.test/tea.png";
        // Right to left changes the badge texts but not their edges, since start and end already
        // follow the direction.
        QTest::newRow("tile right to left")
            << QByteArray("{'displayType': 'image-grid', 'direction': 'rtl'}")
            << it(", 'isFeatured': true, 'isAvailable': false") << false
            << "tile; opacity 0.5; highlight; photo badge مميزة at start; photo badge نفدت الكمية at end; photo "
               "https://cdn.test/tea.png";
        // With outline the tile's mark is a decoration, and its surface does not take the
        // highlight colour.
        QTest::newRow("tile outline, no picture: the placeholder")
            << QByteArray("{'displayType': 'image-grid', 'theme': {'layoutAndFeel': {'featured': 'outline'}}}")
            << QByteArray("{'itemName': 'Tea', 'isFeatured': true}") << false
            << "tile; outline; photo badge FEATURED at start; photo placeholder";
        QTest::newRow("hero mode none: badge without frame")
            << QByteArray("{'displayType': 'image-grid', 'theme': {'layoutAndFeel': {'featured': 'none'}}}")
            << it(", 'isFeatured': true") << true
            << "hero; photo badge FEATURED at start; photo https://cdn.test/tea.png";
        // A hero carries its featured mark as a fill decoration, where a tile changes its surface
        // colour.
        QTest::newRow("hero featured: framed")
            << QByteArray("{'displayType': 'image-grid'}") << it(", 'isFeatured': true") << true
            << "hero; fill; photo badge FEATURED at start; photo https://cdn.test/tea.png";
        // A hero fades to 0.55 instead of 0.5 and is the one style in these rows whose name is
        // struck through.
        QTest::newRow("hero sold out: struck through at 0.55")
            << QByteArray("{'displayType': 'image-grid', 'direction': 'rtl'}") << it(", 'isAvailable': false") << true
            << "hero; opacity 0.55; photo badge نفدت الكمية at end; struck; photo https://cdn.test/tea.png";
        // The hero flag takes effect only together with the image grid.
        QTest::newRow("hero flag outside the grid is a plain card")
            << QByteArray("{'displayType': 'text-only'}") << it("") << true << "text-only";
        QTest::newRow("description and tags switched off")
            << QByteArray("{'showOnBoard': {'itemDescription': false, 'tags': false}}")
            << QByteArray("{'itemName': 'Tea', 'description': 'Hot', 'tags': 'Vegan'}") << false << "with-images";
        // An empty description is treated like none, while the tags are still shown.
        QTest::newRow("an empty description leaves its place out")
            << QByteArray("{}") << QByteArray("{'itemName': 'Tea', 'description': '', 'tags': 'Vegan'}") << false
            << "with-images; chips Vegan";
    }
    void cards()
    {
        QFETCH(QByteArray, design);
        QFETCH(QByteArray, item);
        QFETCH(bool, hero);
        QFETCH(QString, expected);
        // QFETCH declares local variables named item and design, which hide the helpers of the
        // same name, hence the leading colons.
        const CardPlan plan =
            cardPlan(::item(item.constData()), ::design(design.constData()), hero, CatalogScale::forBoard(1920, 1080));
        QCOMPARE(summary(plan), expected);
    }

    void sizes()
    {
        // Soft corners give a radius of 8 and roomy a spacing of 24, the two numbers behind the
        // first checks.
        const DayPartDesign d = design("{'theme': {'layoutAndFeel': {'corners': 'soft', 'density': 'roomy'}}}");
        const ProductItem i = item("{'itemName': 'Tea', 'itemImagePath': 'https://cdn.test/t.png', 'isFeatured': "
                                   "true, 'tags': 'Vegan'}");
        const CatalogScale scale = CatalogScale::forBoard(1080, 1920);
        const double s = scale.withImages();
        const CardPlan p = cardPlan(i, d, false, scale);
        QCOMPARE(p.radius, 8 * s);
        // The margin grows with the density, measured against the default spacing of 16: 7.3 * 24
        // / 16 is 10.95 times s.
        QVERIFY(qFuzzyCompare(p.marginBelow, 7.3 * s * 24 / 16));
        QVERIFY(p.thumbnail && !p.thumbnail->circle);
        QCOMPARE(p.thumbnail->side, 53.64 * s);
        // There is a decoration to read because the item is featured and the mode is the default
        // soft fill.
        QCOMPARE(p.decoration->radius, p.radius);
        QCOMPARE(p.chips.at(0).fontSize, 9 * s);
        QCOMPARE(p.name.size, 14.9 * s);
        QCOMPARE(p.priceGap, 8.53 * s);
        QVERIFY(!p.leader);

        // This design sets no feel, so the values below rest on the defaults, round corners and a
        // spacing of 16.
        const CardPlan text = cardPlan(i, design("{'displayType': 'text-only'}"), false, scale);
        QCOMPARE(text.priceStyle, PriceStyle::textOnly);
        // A missing leader is read as 0 and fails the comparison instead of being dereferenced.
        QCOMPARE(text.leader.value_or(0), 0xFFFFC107u);
        QCOMPARE(text.leaderOpacity, 0.55);
        QCOMPARE(text.nameMaxWidth, 0.7);
        QCOMPARE(text.starSize, 12.5 * s);
        // Text-only keeps unscaled spacing below each card.
        QCOMPARE(text.marginBelow, 16.);

        const CardPlan tile = cardPlan(i, design("{'displayType': 'image-grid'}"), false, scale);
        const double g = scale.imageGrid();
        QCOMPARE(tile.radius, 66 * g);
        // The badge corner is the larger of 10.09 g and a third of the radius.
        QCOMPARE(tile.photoBadges.at(0).inset, 0.32 * 66 * g);
        QCOMPARE(tile.photoBadges.at(0).badge.fontSize, 7.6 * 1.655 * g);
        QCOMPARE(tile.chips.at(0).fontSize, 9 * 1.519 * g);
        QCOMPARE(tile.name.maxLines, 1);
        QCOMPARE(tile.priceScale, 1.655 * g);

        // The hero's sizes below are fixed numbers without a scale factor, although the board is
        // the same portrait one.
        const CardPlan hero = cardPlan(i, design("{'displayType': 'image-grid', 'direction': 'rtl'}"), true, scale);
        QCOMPARE(hero.padding, 8.0);
        QCOMPARE(hero.photoBadges.at(0).badge.fontSize, 19.8);
        QCOMPARE(hero.chips.at(0).radius, 999.0);
        QCOMPARE(hero.priceStyle, PriceStyle::gridHero);
        QCOMPARE(hero.name.size, 40.);
    }

    void chips_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QStringList>("byIndex"); // the chips shown at option 0, 1, ...
        // Without rotation the chips are gathered from all options: Vegan, then Vegan and Hot,
        // give Vegan,Hot, the same at either index.
        QTest::newRow("fixed: every option's tags once, first kept")
            << QByteArray("{'variations': [{'size': 'S', 'tags': 'Vegan'}, {'size': 'L', 'tags': 'Vegan,Hot'}]}")
            << QStringList{"Vegan,Hot", "Vegan,Hot"};
        QTest::newRow("rotating: the current option's tags")
            << QByteArray("{'autoSplit': true, 'variations': [{'size': 'S', 'tags': 'Vegan'}, {'size': 'L', "
                          "'tags': 'Vegan,Hot'}]}")
            << QStringList{"Vegan", "Vegan,Hot"};
        // The first option has no tags of its own and shows the item's Spicy; the second shows
        // only its own Hot.
        QTest::newRow("rotating: an untagged option shows the item's")
            << QByteArray("{'autoSplit': true, 'tags': 'Spicy', 'variations': [{'size': 'S'}, {'size': 'L', 'tags': "
                          "'Hot'}]}")
            << QStringList{"Spicy", "Hot"};
        // Tags on the item itself replace the gathered ones, so Hot does not appear.
        QTest::newRow("fixed: the item's own tags win")
            << QByteArray("{'tags': 'Spicy', 'variations': [{'size': 'S', 'tags': 'Hot'}, {'size': 'L'}]}")
            << QStringList{"Spicy", "Spicy"};
        // A single index is tried, and no chips join to an empty text.
        QTest::newRow("no tags anywhere") << QByteArray("{'itemPrice': 2}") << QStringList{""};
    }
    void chips()
    {
        QFETCH(QByteArray, item);
        QByteArray full = item;
        // Puts the pricing mode right behind the opening brace, so the rows need not repeat it.
        // The trailing comma requires at least one member in each row.
        full.insert(1, "'pricingMode': 'variations', ");
        const ProductItem i = ::item(full.constData());
        QFETCH(QStringList, byIndex);
        for (int index = 0; index < byIndex.size(); ++index) {
            const CardPlan p = cardPlan(i, DayPartDesign{}, false, CatalogScale{}, index);
            QStringList shown;
            for (const auto &c : p.chips)
                shown << c.text;
            QCOMPARE(shown.join(u','), byIndex.at(index));
        }
    }

    void rotatingPicture()
    {
        // There is no autoSplit here: four options rotate by themselves, while the two options
        // further down do not.
        const ProductItem i =
            item("{'itemImagePath': 'https://cdn.test/item.png', 'pricingMode': 'variations', 'variations': "
                 "[{'price': 1, 'imagePath': 'https://cdn.test/a.png'}, {'price': 2}, {'price': 3}, {'price': 4}]}");
        QStringList shown;
        // Index 0 has its own picture, 1 to 3 have none and show the item's, and 4 lies past the
        // end and gives the first option's again.
        for (int index = 0; index < 5; ++index)
            shown << cardPlan(i, DayPartDesign{}, false, CatalogScale{}, index).thumbnail->image.fileName();
        // Four options rotate; an index past the options falls back to the first.
        QCOMPARE(shown.join(u' '), u"a.png item.png item.png item.png a.png"_qs);
        // Not rotating: the item's picture whatever the index.
        const ProductItem two =
            item("{'itemImagePath': 'https://cdn.test/item.png', 'pricingMode': 'variations', "
                 "'variations': [{'price': 1, 'imagePath': 'https://cdn.test/a.png'}, {'price': 2}]}");
        QCOMPARE(cardPlan(two, DayPartDesign{}, false, CatalogScale{}, 0).thumbnail->image.fileName(), u"item.png"_qs);
    }

    void sections_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("expected");
        // The one item is switched off, so the section has nothing to show. An item without keys,
        // as in the rows below, counts as active.
        QTest::newRow("all products inactive: nothing")
            << QByteArray("{}") << QByteArray("{'categoryName': 'Tea', 'items': [{'isActive': false}]}") << "hidden";
        // Line thickness and the space below are given in units of s, so one expected text serves
        // both boards.
        QTest::newRow("with-images: upper-case heading, solid line, stretched")
            << QByteArray("{}") << QByteArray("{'categoryName': 'Hot tea', 'items': [{}]}")
            << "HOT TEA; solid 1.24; stretched; below 13.17";
        // Text-only has a thicker line, 1.3, and its cards keep their own width. The 24 is the
        // roomy spacing itself, not a multiple of s.
        QTest::newRow("text-only roomy: 24 below whatever the board")
            << QByteArray("{'displayType': 'text-only', 'theme': {'layoutAndFeel': {'density': 'roomy', 'dividers': "
                          "'dotted'}}}")
            << QByteArray("{'categoryName': 'Tea', 'items': [{}]}") << "TEA; dotted 1.3; own width; below 24";
        QTest::newRow("no dividers") << QByteArray("{'theme': {'layoutAndFeel': {'dividers': false}}}")
                                     << QByteArray("{'categoryName': 'Tea', 'items': [{}]}")
                                     << "TEA; no line; stretched; below 13.17";
        QTest::newRow("double line") << QByteArray("{'theme': {'layoutAndFeel': {'dividers': 'Double'}}}")
                                     << QByteArray("{'categoryName': 'Tea', 'items': [{}]}")
                                     << "TEA; double 1.24; stretched; below 13.17";
    }
    void sections()
    {
        QFETCH(QByteArray, design);
        QFETCH(QByteArray, category);
        QFETCH(QString, expected);
        // Indexed by the kind of line, so the order must follow its enumerators.
        static const char *kinds[] = {"solid", "dotted", "dashed", "double"};
        // Landscape and portrait have to give the same text, which shows that the sizes follow s
        // and do not depend on the board's shape.
        for (const auto &scale : {CatalogScale::forBoard(1920, 1080), CatalogScale::forBoard(1080, 1920)}) {
            const double s = scale.withImages();
            const SectionPlan p =
                sectionPlan(ProductCategory::fromJson(json(category.constData())), ::design(design.constData()), scale);
            QString text = u"hidden"_qs;
            if (p.visible) {
                // The thickness is divided by s for either display type, the space below only when
                // the cards are stretched, because text-only leaves that space unscaled.
                text = p.heading + QStringLiteral("; ") +
                       (p.line ? QString::fromLatin1(kinds[int(p.line->kind)]) + u' ' + num(p.line->thickness / s)
                               : u"no line"_qs) +
                       QStringLiteral("; ") + (p.stretchCards ? u"stretched"_qs : u"own width"_qs) +
                       QStringLiteral("; below ") + num(p.stretchCards ? p.spaceBelow / s : p.spaceBelow);
            }
            QCOMPARE(text, expected);
        }
    }
};

// Only values are computed here and nothing waits for events, so no application object is created.
QTEST_APPLESS_MAIN(TestCatalogCard)
#include "tst_catalogcard.moc"
