// The catalogue model built from an assigned object: the day parts, the item fields and their key
// fall-backs, price parsing, the design's defaults and derived values, the theme, and the orders.
#include <QtTest>

#include "catalogue/catalogmodels.h"

using catalog::Json;
using catalog::ProductsCatalogConfig;

namespace {

// Every single quote becomes a double quote before parsing, so test data reads without escapes. No
// value can therefore hold an apostrophe, and a double quote inside a JSON string has to be
// written escaped in the literal.
Json json(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The one item of a configuration whose only category holds the given item map.
catalog::ProductItem itemOf(const Json &item)
{
    // In a braced list, pairs that start with a string make an object, and the extra brace level
    // around such a pair makes a list of one object. Dropping a level changes the shape that is
    // parsed.
    Json config = {{"dayParts", {{{"partContent", {{"categories", {{{"items", {item}}}}}}}}}}};
    const auto parsed = ProductsCatalogConfig::fromJson(config);
    // The item is copied out before the parsed configuration goes away. A parser that dropped the
    // item would make at() fail here instead of handing the test a default item.
    return parsed.dayParts.at(0).partContent.categories.at(0).items.at(0);
}

// An empty object still counts as a day part because the partDesign key is present, so
// designOf(Json::object()) yields the design made of defaults alone.
catalog::DayPartDesign designOf(const Json &design)
{
    return ProductsCatalogConfig::fromJson(Json{{"dayParts", {{{"partDesign", design}}}}}).dayParts.at(0).partDesign;
}

// Options come out as "label=price" joined by blanks, in the order the model holds them, so one
// string checks count, order, labels and amounts together. The default number format drops
// trailing zeros: a price of '4.50' without a label gives "-=4.5".
QString optionsText(const catalog::ProductPrice &price)
{
    QStringList out;
    for (const auto &o : price.options)
        out << o.label.value_or(QStringLiteral("-")) + u'=' + QString::number(o.price);
    return out.join(u' ');
}

} // namespace

// Qt Test calls each X_data slot once to fill a table and then runs slot X once per row, so the
// two names must stay paired. Slots without a _data partner run once.
class TestCatalogConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A plain string literal streamed into a row is stored as QString, which is why the JSON
    // columns wrap theirs in QByteArray. The stored type must match both addColumn and QFETCH
    // exactly.
    void dayParts_data()
    {
        QTest::addColumn<QByteArray>("assigned");
        QTest::addColumn<int>("dayParts");
        QTest::addColumn<QString>("firstTitle");
        QTest::newRow("config map") << QByteArray(R"({'config': {'dayParts': [{'partContent': {'title': 'A'}},
                                                   {'partContent': {'title': 'B'}}]}})")
                                    << 2 << "A";
        // The value of config is itself JSON text. Its inner quotes are written as escaped double
        // quotes, since a replaced single quote would end the outer string too early.
        QTest::newRow("config as JSON text")
            << QByteArray("{'config': \"{\\\"dayParts\\\": [{\\\"partContent\\\": {\\\"title\\\": \\\"T\\\"}}]}\"}")
            << 1 << "T";
        // The text decodes without error, but to a list and not a map, so it gives no day parts,
        // the same result as text that cannot be decoded.
        QTest::newRow("JSON text of a list is no configuration") << QByteArray(R"({'config': ' [1, 2]'})") << 0 << "";
        QTest::newRow("undecodable text") << QByteArray("{'config': '{oops'}") << 0 << "";
        QTest::newRow("no config") << QByteArray(R"({'type': 'productcatalog'})") << 0 << "";
        // Without a dayParts key, a map that has partDesign or partContent is taken as the single
        // day part. The title is empty because the map brings no content.
        QTest::newRow("the map itself is the day part")
            << QByteArray(R"({'config': {'partDesign': {'columns': 3}}})") << 1 << "";
        // The presence of the key decides, not its value.
        QTest::newRow("partContent present as null still counts")
            << QByteArray(R"({'config': {'partContent': null}})") << 1 << "";
        // The 3 and the 'x' are no maps and drop out, leaving one day part. Its title is the
        // number 7, which is read as the text "7".
        QTest::newRow("unreadable day parts left out")
            << QByteArray(R"({'config': {'dayParts': [3, 'x', {'partContent': {'title': 7}}]}})") << 1 << "7";
    }
    void dayParts()
    {
        QFETCH(QByteArray, assigned);
        QFETCH(int, dayParts);
        QFETCH(QString, firstTitle);
        const auto config = ProductsCatalogConfig::fromAssignedObject(json(assigned.constData()));
        QCOMPARE(int(config.dayParts.size()), dayParts);
        // Rows that expect no day part stop at the size check, as index 0 of an empty list must
        // not be read; their firstTitle is a mere filler.
        if (dayParts > 0)
            QCOMPARE(config.dayParts[0].partContent.title, firstTitle);
    }

    // Goes through fromJson, which takes the configuration itself, while fromAssignedObject looks
    // for it under the config key. The partId beside the design shows that the outer map is read
    // as a whole day part.
    void partDesignAloneIsOneDayPartWithThatDesign()
    {
        const auto config = ProductsCatalogConfig::fromJson(json("{'partDesign': {'columns': '3'}, 'partId': 9}"));
        QCOMPARE(config.dayParts.size(), std::size_t(1));
        QCOMPARE(config.dayParts[0].partId, 9);
        QCOMPARE(config.dayParts[0].partDesign.columns, 3);
        QVERIFY(config.dayParts[0].partContent.categories.empty());
    }

    // The default is 2 and must stay distinct from 0, which is a value in its own right. Text is
    // read as a number and fractions are rounded, so 2.5 gives 3.
    void columns_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<qint64>("columns");
        QTest::newRow("text 3") << QByteArray("{'columns': '3'}") << qint64(3);
        QTest::newRow("2.5 rounds up") << QByteArray("{'columns': 2.5}") << qint64(3);
        // A truth value is not turned into 1.
        QTest::newRow("truth value gives the default") << QByteArray("{'columns': true}") << qint64(2);
        QTest::newRow("0 stays 0 (automatic)") << QByteArray("{'columns': 0}") << qint64(0);
        QTest::newRow("nan gives the default") << QByteArray("{'columns': 'nan'}") << qint64(2);
        // 1e30 lies far above the largest 64-bit integer, about 9.2e18. Converting such a double
        // to an integer is undefined in C++, so the range has to be checked before the cast.
        QTest::newRow("beyond 64 bits gives the default") << QByteArray("{'columns': 1e30}") << qint64(2);
        QTest::newRow("missing") << QByteArray("{}") << qint64(2);
    }
    void columns()
    {
        QFETCH(QByteArray, design);
        QFETCH(qint64, columns);
        QCOMPARE(designOf(json(design.constData())).columns, columns);
    }

    // The value column holds bare JSON with its own quotes, because the test pastes it into a map:
    // 'no' becomes {'isActive': 'no'}. An item is active by default, and only a value understood
    // as false hides it.
    void isActive_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("active");
        QTest::newRow("text no hides") << QByteArray("'no'") << false;
        QTest::newRow("unknown word keeps the default") << QByteArray("'perhaps'") << true;
        QTest::newRow("number 0 hides") << QByteArray("0") << false;
        QTest::newRow("null keeps the default") << QByteArray("null") << true;
    }
    void isActive()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, active);
        // The pasted text is a temporary that lives until the end of the full expression, so the
        // pointer from constData() stays valid while json() copies it.
        QCOMPARE(itemOf(json(("{'isActive': " + value + "}").constData())).isActive, active);
    }

    // Whatever cannot be read as a price still leaves one option without a label at 0, so the
    // option list is not empty in any of these rows.
    void price_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("options"); // label=price, "-" for none
        QTest::newRow("text amount") << QByteArray("{'itemPrice': '4.50'}") << "-=4.5";
        QTest::newRow("no price") << QByteArray("{}") << "-=0";
        // Common number parsers accept nan, inf and hexadecimal text. This row and the next three
        // pin down that a price is a finite decimal number, and that anything else counts as 0.
        QTest::newRow("nan reads as 0") << QByteArray("{'itemPrice': 'nan'}") << "-=0";
        QTest::newRow("infinity reads as 0") << QByteArray("{'itemPrice': '-inf'}") << "-=0";
        QTest::newRow("hexadecimal reads as 0") << QByteArray("{'itemPrice': '0x10'}") << "-=0";
        QTest::newRow("beyond a double reads as 0") << QByteArray("{'itemPrice': '1e999'}") << "-=0";
        // List entries must be maps. With both numbers skipped nothing is left, and the single
        // option at 0 takes their place.
        QTest::newRow("list of plain numbers") << QByteArray("{'itemPrice': [3, 4]}") << "-=0";
        QTest::newRow("empty list") << QByteArray("{'itemPrice': []}") << "-=0";
        QTest::newRow("empty map") << QByteArray("{'itemPrice': {}}") << "-=0";
        QTest::newRow("truth value") << QByteArray("{'itemPrice': true}") << "-=0";
        // Small comes first because it was written first; sorting the keys would put Large ahead.
        // The second price arrives as text and is still read as 4.5.
        QTest::newRow("map keeps its key order")
            << QByteArray("{'itemPrice': {'Small': 3, 'Large': '4.5'}}") << "Small=3 Large=4.5";
        // Keys are compared as text and not as numbers, so neither entry replaces the other, and
        // the order is again the written one.
        QTest::newRow("keys 12 and 12.0 stay apart")
            << QByteArray("{'itemPrice': {'12.0': 1, '12': 2}}") << "12.0=1 12=2";
        // The first entry has a label and a name, and the label wins. The second has a name alone
        // and no price, which gives Cup=0.
        QTest::newRow("size before label before name")
            << QByteArray("{'itemPrice': [{'name': 'Cup', 'label': 'Mug', 'price': 2}, {'name': 'Cup'}]}")
            << "Mug=2 Cup=0";
        // An empty size is still present, so it wins over the label and then counts as no label.
        // Compare the next row, where null counts as absent.
        QTest::newRow("empty size hides the label")
            << QByteArray("{'itemPrice': [{'size': '', 'label': 'Mug', 'price': '1.25'}]}") << "-=1.25";
        // The null lets the label through, the missing price reads as 0, and the plain 5 is
        // skipped because it is no map.
        QTest::newRow("null size gives way to the label")
            << QByteArray("{'itemPrice': [{'size': null, 'label': 'Mug'}, 5]}") << "Mug=0";
        // The mode is trimmed and compared without regard to case. Once it matches and variations
        // is a list, the itemPrice of 9 is ignored.
        QTest::newRow("variations with blanks and capitals")
            << QByteArray("{'pricingMode': ' VariationS ', 'variations': [{'size': 'S', 'price': 1}], 'itemPrice': 9}")
            << "S=1";
        // The mode alone is not enough: a map under variations is not read as sizes, and the price
        // falls back to itemPrice.
        QTest::newRow("variations not a list uses itemPrice")
            << QByteArray("{'pricingMode': 'variations', 'variations': {'S': 1}, 'itemPrice': 9}") << "-=9";
        QTest::newRow("variations missing uses itemPrice")
            << QByteArray("{'pricingMode': 'variations', 'itemPrice': 9}") << "-=9";
    }
    void price()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, options);
        QCOMPARE(optionsText(itemOf(json(item.constData())).price), options);
    }

    // An empty picture path becomes no path at all. Tag text is split at commas and trimmed, so
    // 'a, b' gives a and b, and null tags give way to itemTags.
    void variationPicturesAndTags()
    {
        const auto price = itemOf(json("{'itemPrice': [{'size': 'S', 'imagePath': '', 'tags': 'a, b'},"
                                       " {'size': 'L', 'imagePath': '/l.png', 'tags': null, 'itemTags': ['c']}]}"))
                               .price;
        QCOMPARE(price.options.size(), std::size_t(2));
        QVERIFY(!price.options[0].imagePath);
        QCOMPARE(price.options[0].tags, QStringList({"a", "b"}));
        QCOMPARE(price.options[1].imagePath, std::optional<QString>("/l.png"));
        QCOMPARE(price.options[1].tags, QStringList({"c"}));
        QVERIFY(!price.isSingle());
    }

    // For each field the first key that is present and not null wins, even when its value turns
    // out to be empty or unusable. Later keys are not tried as a repair.
    void itemKeyFallbacks_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<std::optional<QString>>("imagePath");
        QTest::addColumn<QStringList>("tags");
        // The result is an empty text, which differs from no description: the optional holds a
        // value.
        QTest::newRow("empty itemDescription wins")
            << QByteArray("{'itemDescription': '', 'description': 'long'}") << std::optional<QString>("")
            << std::optional<QString>() << QStringList();
        // A map cannot be read as text, yet it has already won over 'description', so the outcome
        // is no description and not 'long'.
        QTest::newRow("map itemDescription wins and gives none")
            << QByteArray("{'itemDescription': {'a': 1}, 'description': 'long'}") << std::optional<QString>()
            << std::optional<QString>() << QStringList();
        // All the earlier keys are null or absent here, so 'long' is used. For the picture, photo
        // is tried before imageUrl.
        QTest::newRow("null itemDescription gives way")
            << QByteArray("{'itemDescription': null, 'description': 'long', 'photo': '/p.png', 'imageUrl': '/u.png'}")
            << std::optional<QString>("long") << std::optional<QString>("/p.png") << QStringList();
        QTest::newRow("tags text split") << QByteArray("{'tags': 'a,b,,c'}") << std::optional<QString>()
                                         << std::optional<QString>() << QStringList({"a", "b", "c"});
        // A bare number is no tag list, although a number inside a list is accepted as text, as
        // the last row shows.
        QTest::newRow("tags number gives none")
            << QByteArray("{'tags': 5}") << std::optional<QString>() << std::optional<QString>() << QStringList();
        QTest::newRow("empty itemTags list wins over tags")
            << QByteArray("{'itemTags': [], 'tags': 'x'}") << std::optional<QString>() << std::optional<QString>()
            << QStringList();
        // The blanks around Hot go, the empty entry drops out, 3 becomes "3", and the second Hot
        // stays. Order and repeats are left as they came.
        QTest::newRow("tag list trimmed, repeats kept")
            << QByteArray("{'tag': [' Hot ', '', 3, 'Hot']}") << std::optional<QString>() << std::optional<QString>()
            << QStringList({"Hot", "3", "Hot"});
    }
    void itemKeyFallbacks()
    {
        QFETCH(QByteArray, item);
        QFETCH(std::optional<QString>, description);
        QFETCH(std::optional<QString>, imagePath);
        QFETCH(QStringList, tags);
        const auto parsed = itemOf(json(item.constData()));
        QCOMPARE(parsed.description, description);
        QCOMPARE(parsed.imagePath, imagePath);
        QCOMPARE(parsed.tags, tags);
    }

    // First checks what an empty design yields, then a design whose values come in loose forms:
    // JSON text for the currency, words and numbers for truth values, and text for a number.
    void designDefaultsAndDerivedValues()
    {
        const auto d = designOf(Json::object());
        QCOMPARE(d.displayType, "with-images");
        QCOMPARE(d.direction, "LTR");
        QCOMPARE(d.currency.currencySymbol, "$");
        QVERIFY(d.showOnBoard.itemDescription && d.showOnBoard.tags && d.showOnBoard.featuredBadges);
        QCOMPARE(d.rotation.timeOnEachPage, 15);
        QVERIFY(d.rotation.pageIndicator);
        QVERIFY(!d.rotation.autoSplit);
        QVERIFY(!d.font && !d.fontPath && !d.isRtl() && !d.isUploadedFont() && !d.googleFontName());

        // The showOnBoard map names just the tags, so the other switches must keep their defaults
        // instead of being reset along with it.
        const auto set =
            designOf(json("{'currency': \"{\\\"currencySymbol\\\": \\\"€\\\"}\", 'showOnBoard': {'tags': 'no'},"
                          " 'pagesAndRotations': {'timeOnEachPage': '20', 'pageIndicator': 0},"
                          " 'autoSplit': 'yes', 'displayType': 'Image-Grid'}"));
        QCOMPARE(set.currency.currencySymbol, "€");
        QVERIFY(!set.showOnBoard.tags && set.showOnBoard.itemDescription);
        QCOMPARE(set.rotation.timeOnEachPage, 20);
        QVERIFY(!set.rotation.pageIndicator);
        QVERIFY(set.rotation.autoSplit);         // the design's own autoSplit stands in
        QCOMPARE(set.displayType, "Image-Grid"); // kept as written
        // The value inside pagesAndRotations beats the one on the design, and the text 'false' is
        // read as false, not as true for being a filled string.
        QVERIFY(!designOf(json("{'autoSplit': true, 'pagesAndRotations': {'autoSplit': 'false'}}")).rotation.autoSplit);
    }

    // Case is ignored but blanks count, so ' RTL' leaves the board left to right. The pricing
    // mode, by contrast, is trimmed.
    void direction_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("lower case") << QByteArray("'rtl'") << true;
        QTest::newRow("leading blank is not trimmed") << QByteArray("' RTL'") << false;
        QTest::newRow("LTR") << QByteArray("'LTR'") << false;
    }
    void direction()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, rtl);
        QCOMPARE(designOf(json(("{'direction': " + value + "}").constData())).isRtl(), rtl);
    }

    // A font path that looks like a server path or an address is an uploaded font and suppresses
    // the web font name. Any other text is taken as a family name.
    void fonts_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<std::optional<QString>>("fontPath");
        QTest::addColumn<std::optional<QString>>("webFont");
        QTest::newRow("server path") << QByteArray("{'fontPath': ' /fonts/brand.ttf '}") << true
                                     << std::optional<QString>("/fonts/brand.ttf") << std::optional<QString>();
        // The family 'Brand' is set as well, yet no web font is reported because the address marks
        // an uploaded font.
        QTest::newRow("address") << QByteArray("{'font': 'Brand', 'fontPath': 'https://x/b.ttf'}") << true
                                 << std::optional<QString>("https://x/b.ttf") << std::optional<QString>();
        QTest::newRow("custom path in Fonts first")
            << QByteArray("{'Fonts': {'customFontPath': '/a.otf'}, 'fontPath': '/b.otf'}") << true
            << std::optional<QString>("/a.otf") << std::optional<QString>();
        // The blank custom path counts as missing. 'Lato' is no path, so it shows up both as
        // fontPath and as the web font.
        QTest::newRow("blank custom path gives way")
            << QByteArray("{'Fonts': {'customFontPath': '  '}, 'fontPath': 'Lato'}") << false
            << std::optional<QString>("Lato") << std::optional<QString>("Lato");
        QTest::newRow("family name only") << QByteArray("{'font': 'Roboto'}") << false << std::optional<QString>()
                                          << std::optional<QString>("Roboto");
    }
    void fonts()
    {
        QFETCH(QByteArray, design);
        QFETCH(bool, uploaded);
        QFETCH(std::optional<QString>, fontPath);
        QFETCH(std::optional<QString>, webFont);
        const auto d = designOf(json(design.constData()));
        QCOMPARE(d.isUploadedFont(), uploaded);
        QCOMPARE(d.fontPath, fontPath);
        QCOMPARE(d.googleFontName(), webFont);
    }

    // Colours are 32-bit values in the order alpha, red, green, blue. Without a rule colour or
    // mode of its own, the header rule takes the colour of the dividers.
    void theme()
    {
        const auto defaults = designOf(Json::object()).theme;
        QCOMPARE(defaults.headingAndNames, 0xFF000000u);
        QCOMPARE(defaults.backgroundDesign, "color");
        QCOMPARE(defaults.header.headerType, "LogoAndTitle");
        QCOMPARE(defaults.header.ruleWeight, 2.0);
        QVERIFY(!defaults.header.ruleColorMode && !defaults.header.titleSizeKey);
        QCOMPARE(defaults.layoutAndFeel.dividerStyle, "solid");
        QCOMPARE(defaults.ruleColor(), defaults.dividersAndRules);

        // One theme gathers the loose spellings: a colour with and without the hash sign, a
        // trailing blank, a word that is no colour, blank paths and mixed case.
        const auto t = designOf(json(R"({'theme': {'backgroundColor': '#112233', 'gradientEnd': '80FFFFFF',
            'backgroundDesign': 'Gradient ', 'TagsAndLeaders': 'red', 'backgroundImage': '  ',
            'backgroundVideo': ' /media/loop.mp4 ',
            'header': {'headerLayout': 'banner', 'titleSize': 'small', 'logoSize': 80, 'ruleWeight': 'Bold',
                       'ruleColor': '#00FF00', 'ruleColorMode': null},
            'layoutAndFeel': {'dividers': false, 'featured': 'Soft_Fill'}}})"))
                           .theme;
        QCOMPARE(t.backgroundDesign, "gradient");
        // Six digits get full opacity, so '#112233' becomes 0xFF112233. Eight digits carry their
        // own alpha in front, as gradientEnd does with 80.
        QCOMPARE(t.gradientStart, 0xFF112233u); // the background colour stands in
        QCOMPARE(t.gradientEnd, 0x80FFFFFFu);
        // The word 'red' is not read as a colour name, and 0xFFFFC107 is used instead.
        QCOMPARE(t.tagsAndLeaders, 0xFFFFC107u);
        QVERIFY(!t.backgroundImage);
        QCOMPARE(t.backgroundVideo, std::optional<QString>("/media/loop.mp4"));
        // headerType is absent, so headerLayout stands in for it.
        QCOMPARE(t.header.headerType, "banner");
        QCOMPARE(t.header.titleSize, 32.0);
        // A size given as a word leaves both a number, 32, and a short key, "s". A size given as a
        // number, like the logo's 80, leaves no key.
        QCOMPARE(t.header.titleSizeKey, std::optional<QString>("s"));
        QCOMPARE(t.header.logoSize, 80.0);
        QVERIFY(!t.header.logoSizeKey);
        QCOMPARE(t.header.ruleWeight, 6.0);
        QVERIFY(!t.header.ruleColorMode);
        QCOMPARE(t.ruleColor(), 0xFF00FF00u);
        // A false value means the style "none", while keywords such as 'Soft_Fill' lose case and
        // underscore.
        QCOMPARE(t.layoutAndFeel.dividerStyle, "none");
        QCOMPARE(t.layoutAndFeel.featured, "softfill");
        const auto fill = t.backgroundDecoration();
        QVERIFY(fill.gradient);
        QCOMPARE(fill.start, 0xFF112233u);
    }

    // The rule column holds the colour that ruleColor() works out: the accent or the text colour
    // when the mode names one, otherwise the header's own colour or its fall-back.
    void themeKeywords_data()
    {
        QTest::addColumn<QByteArray>("theme");
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("dividers");
        QTest::addColumn<quint32>("rule");
        QTest::newRow("Solid is color, dashed dividers, accent rule")
            << QByteArray("{'backgroundDesign': 'SOLID', 'layoutAndFeel': {'dividers': 'dashed'},"
                          " 'header': {'ruleColorMode': 'Accent'}}")
            << "color"
            << "dashed" << 0xFF4CAF50u;
        QTest::newRow("true dividers, text rule") << QByteArray("{'layoutAndFeel': {'dividers': true},"
                                                                " 'header': {'ruleColorMode': 'text'}}")
                                                  << "color"
                                                  << "solid" << 0xFF000000u;
        // The text 'true' is not the truth value of the row above, so it is kept as a style word.
        // Mode 'x' is unknown, so ruleColor is consulted; 'nope' is no colour either, which leaves
        // 0xFF9E9E9E.
        QTest::newRow("text true stays true, unknown mode reads the colour")
            << QByteArray("{'backgroundDesign': 'video', 'layoutAndFeel': {'dividers': 'true'},"
                          " 'header': {'ruleColorMode': 'x', 'ruleColor': 'nope'}}")
            << "video"
            << "true" << 0xFF9E9E9Eu;
    }
    void themeKeywords()
    {
        QFETCH(QByteArray, theme);
        QFETCH(QString, design);
        QFETCH(QString, dividers);
        QFETCH(quint32, rule);
        // The rows hold the theme map alone, and it is wrapped here under the key the design reads
        // it from.
        const auto t = designOf(Json{{"theme", json(theme.constData())}}).theme;
        QCOMPARE(t.backgroundDesign, design);
        QCOMPARE(t.layoutAndFeel.dividerStyle, dividers);
        QCOMPARE(t.ruleColor(), rule);
    }

    // A1 and A2 share order 1, one as a number and one as text, and so do the items y and z.
    // Sorting must be stable, or equal entries could swap places.
    void ordersKeepArrivalOrderForEqualKeys()
    {
        const auto config = ProductsCatalogConfig::fromJson(json(R"({'dayParts': [{'partContent': {'categories': [
            {'categoryName': 'B', 'categoryOrder': 2},
            {'categoryName': 'A1', 'categoryOrder': 1, 'items': [
                {'itemName': 'y', 'itemOrder': 1}, {'itemName': 'off', 'isActive': 'no', 'itemOrder': 0},
                {'itemName': 'x', 'itemOrder': 0}, {'itemName': 'z', 'itemOrder': 1, 'isAvailable': false}]},
            {'categoryName': 'A2', 'categoryOrder': '1'}]}}]})"));
        const auto sorted = config.dayParts[0].partContent.sortedCategories();
        QStringList names;
        for (const auto &c : sorted)
            names << c.categoryName;
        QCOMPARE(names, QStringList({"A1", "A2", "B"}));
        QStringList items;
        for (const auto &i : sorted[0].visibleItems())
            items << i.itemName;
        // x has order 0 and leads, while y and z keep their written order. The inactive item also
        // has order 0 and was written before x, so it would come first if it were not filtered
        // out.
        QCOMPARE(items, QStringList({"x", "y", "z"})); // sold out stays visible
    }
};

// Runs the slots without creating an application object, so the tested code must not need an event
// loop. The moc output is included below because the Q_OBJECT class is declared in this source
// file.
QTEST_APPLESS_MAIN(TestCatalogConfig)
#include "tst_catalogconfig.moc"
