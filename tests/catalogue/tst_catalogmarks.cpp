// Badges, chips, thumbnails' addresses and lines: the badge texts and sizes in both directions,
// the chip boxes, which picture addresses are fetched, the line styles and the painted dashes
// and dots.
#include <QtTest>

#include "catalogue/catalogmarks.h"

using namespace catalog;

namespace {

// Prints both shapes the painters return, so that one text comparison covers a whole list. A
// double becomes a number; any other element must have first and second and becomes
// "first-second". An empty list gives an empty string.
template <typename T> QString join(const std::vector<T> &values)
{
    QStringList out;
    for (const auto &v : values) {
        // The branch has to be chosen at compile time: a double has no first or second, so a plain
        // if would not compile for the dot centres.
        if constexpr (std::is_same_v<T, double>)
            out << QString::number(v, 'g', 6);
        else
            out << QString::number(v.first, 'g', 6) + u'-' + QString::number(v.second, 'g', 6);
    }
    return out.join(u' ');
}

} // namespace

// The functions under test get plain values and their results are compared, with nothing drawn.
// QtTest pairs a slot with the _data slot of the same name and runs it once for each row; a slot
// without one runs once.
class TestCatalogMarks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badges_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("featured");
        QTest::addColumn<QString>("soldOut");
        QTest::addColumn<double>("size");          // of the small badge, in units of k
        QTest::addColumn<double>("letterSpacing"); // in units of k
        QTest::addColumn<double>("heroSize");
        QTest::addColumn<double>("heroSoldOutSize");
        // A value's type must match its column exactly, hence 9. and 0. with their points: an int
        // streamed into a double column stops the run.
        QTest::newRow("left to right") << false << "FEATURED"
                                       << "SOLD OUT" << 7.6 << 0.454 << 16.2 << 9.;
        QTest::newRow("right to left: larger, not spaced") << true << "مميزة"
                                                           << "نفدت الكمية" << 9.2 << 0. << 19.8 << 11.;
    }
    void badges()
    {
        QFETCH(bool, rtl);
        QFETCH(QString, featured);
        QFETCH(QString, soldOut);
        QFETCH(double, size);
        QFETCH(double, letterSpacing);
        QFETCH(double, heroSize);
        QFETCH(double, heroSoldOutSize);
        CatalogTheme theme;
        theme.pricesAndAccent = 0xFF112233;
        theme.thumbnailAndSurface = 0xFFABCDEF;
        // A scale other than 1 exposes a size left unscaled: left to right the font must come out
        // at 7.6 * 1.5 = 11.4 and the spacing at 0.454 * 1.5 = 0.681.
        const double k = 1.5;
        const BadgeSpec f = featuredMockBadge(theme, rtl, k);
        QCOMPARE(f.text, featured);
        QCOMPARE(f.fontSize, size * k);
        QCOMPARE(f.letterSpacing, letterSpacing * k);
        QCOMPARE(f.foreground, kWhite);
        QCOMPARE(f.fill, std::optional<Argb>(0xFF112233));
        QVERIFY(f.star && !f.border && f.borderWidth == 0);
        QCOMPARE(f.iconSize, 7.55 * k);

        const BadgeSpec card = soldOutMockBadge(theme, rtl, k, false);
        // Only the last argument separates tile from card. The tile's expected fill keeps the
        // surface colour ABCDEF and replaces its alpha: 0.85 * 255 = 216.75, rounded to 217, which
        // is 0xD9.
        const BadgeSpec tile = soldOutMockBadge(theme, rtl, k, true);
        QCOMPARE(card.text, soldOut);
        QVERIFY(!card.fill && !card.star);
        QCOMPARE(card.border, std::optional<Argb>(theme.dividersAndRules));
        QCOMPARE(card.borderWidth, 0.76 * k);
        QCOMPARE(card.foreground, theme.tagsAndLeaders);
        // The tile's sold-out badge sits on the photo over the surface colour at 0.85.
        QCOMPARE(tile.fill, std::optional<Argb>(0xD9ABCDEF));

        // The hero badge takes no k, so its font sizes in the rows are final values. The 7.2
        // passed in is expected back as the radius and, doubled to 14.4, as the start padding.
        const BadgeSpec hero = heroFeaturedBadge(theme.pricesAndAccent, rtl, 7.2);
        QCOMPARE(hero.text, featured);
        QCOMPARE(hero.fontSize, heroSize);
        QCOMPARE(hero.paddingStart, 14.4);
        QCOMPARE(hero.radius, 7.2);
        const BadgeSpec heroSold = heroSoldOutBadge(theme, rtl);
        QCOMPARE(heroSold.text, soldOut);
        QCOMPARE(heroSold.fontSize, heroSoldOutSize);
        QCOMPARE(heroSold.fill, std::optional<Argb>(withOpacity(theme.dividersAndRules, 0.5)));
    }

    void heroCorners_data()
    {
        QTest::addColumn<QString>("corners");
        QTest::addColumn<double>("radius");
        QTest::newRow("sharp") << "sharp" << 0.;
        QTest::newRow("square") << "square" << 0.;
        QTest::newRow("soft") << "soft" << 4.;
        QTest::newRow("rounded") << "rounded" << 4.;
        QTest::newRow("pill") << "pill" << 999.;
        QTest::newRow("round") << "round" << 999.;
    }
    void heroCorners()
    {
        QFETCH(QString, corners);
        QFETCH(double, radius);
        CatalogTheme theme;
        theme.layoutAndFeel.corners = corners;
        QCOMPARE(heroSoldOutBadge(theme, false).radius, radius);
        QCOMPARE(heroChip(u"Vegan"_qs, theme).radius, radius);
        // The small chip does not follow the corners setting: its radius is 999 on every row,
        // "sharp" included.
        QCOMPARE(mockChip(u"Vegan"_qs, theme, 2).radius, 999.);
    }

    void chips()
    {
        CatalogTheme theme;
        theme.dividersAndRules = 0xFF102030;
        const ChipSpec c = mockChip(u"Vegan"_qs, theme, 2);
        QCOMPARE(c.text, u"Vegan"_qs);
        QVERIFY(!c.fill);
        QCOMPARE(c.borderWidth, 1.62);
        QCOMPARE(c.fontSize, 18.);
        QCOMPARE(c.foreground, theme.tagsAndLeaders);
        const ChipSpec h = heroChip(u"Hot"_qs, theme);
        QCOMPARE(h.fill, std::optional<Argb>(0x2E102030));
        QCOMPARE(h.foreground, theme.descriptions);
        QCOMPARE(h.fontSize, 11.);
    }

    void imageAddresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("https") << "https://cdn.test/a.png" << true;
        QTest::newRow("http with a query") << "http://cdn.test/a.png?w=200" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://cdn.test/a.png" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("resource") << "qrc:/Vitrana/x.png" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("ftp") << "ftp://cdn.test/a.png" << false;
        QTest::newRow("a bare path") << "/var/lib/a.png" << false;
        // The scheme is an accepted one here; the address is refused because its host is empty.
        QTest::newRow("no host") << "http:///a.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void imageAddresses()
    {
        QFETCH(QString, path);
        QFETCH(bool, fetched);
        const QUrl url = networkImageUrl(path);
        QCOMPARE(!url.isEmpty(), fetched);
        if (fetched)
            QVERIFY(url.scheme() == u"http" || url.scheme() == u"https");
        QVERIFY(networkImageUrl(std::nullopt).isEmpty());
    }

    void lines_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("gap");
        QTest::newRow("solid") << "solid" << 3. << int(LineKind::solid) << 3. << 0.;
        QTest::newRow("an unknown style is solid") << "wavy" << 2. << int(LineKind::solid) << 2. << 0.;
        QTest::newRow("dotted is twice as high") << "dotted" << 2. << int(LineKind::dotted) << 4. << 0.;
        QTest::newRow("dashed") << "dashed" << 2. << int(LineKind::dashed) << 2. << 0.;
        // Two bars and the gap make up the height: 2 * 0.5 + 2 = 3 here and 2 * 3 + 6 = 12 in the
        // next row. There the gap is twice the thickness; here that would be 1, and 2 is expected
        // instead.
        QTest::newRow("double 0.5: gap 2") << "double" << 0.5 << int(LineKind::doubleBar) << 3. << 2.;
        QTest::newRow("double 3: gap 6") << "double" << 3. << int(LineKind::doubleBar) << 12. << 6.;
        QTest::newRow("thickness 0 draws 1") << "dotted" << 0. << int(LineKind::dotted) << 2. << 0.;
        QTest::newRow("negative draws 1") << "solid" << -4. << int(LineKind::solid) << 1. << 0.;
    }
    void lines()
    {
        QFETCH(QString, style);
        QFETCH(double, thickness);
        QFETCH(int, kind);
        QFETCH(double, height);
        QFETCH(double, gap);
        const LineSpec line = catalogLine(style, thickness, 0xFF000000);
        QCOMPARE(int(line.kind), kind);
        QCOMPARE(line.height(), height);
        QCOMPARE(line.barGap(), gap);
    }

    void painters()
    {
        // At thickness 2 a dash is 6 * 2 = 12 long and the next starts 9.6 * 2 = 19.2 after it;
        // the last one is cut at the width, 96 to 100. At 0.5 the lengths are 6 and 9.6, those of
        // thickness 1, so thinner lines do not get shorter dashes.
        QCOMPARE(join(dashedSpans(100, 2)), u"0-12 19.2-31.2 38.4-50.4 57.6-69.6 76.8-88.8 96-100"_qs);
        QCOMPARE(join(dashedSpans(20, 0.5)), u"0-6 9.6-15.6 19.2-20"_qs);
        // The thickness is the dot's radius: the first centre stands 2 in, so the dot is whole,
        // and the step is 8. The next centre, 34, would lie beyond the width of 30.
        QCOMPARE(join(dottedCentres(30, 2)), u"2 10 18 26"_qs);
        QCOMPARE(join(leaderSpans(20)), u"0-5 9-14 18-20"_qs);
        QVERIFY(leaderSpans(0).empty());
        // An area without a finite width paints nothing rather than looping.
        QVERIFY(leaderSpans(qInf()).empty());
        QVERIFY(dottedCentres(qQNaN(), 2).empty());
        QVERIFY(dashedSpans(qInf(), 2).empty());
    }

    void edges_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<double>("x");
        QTest::newRow("start, left to right") << int(Edge::start) << false << 10.;
        QTest::newRow("end, left to right") << int(Edge::end) << false << 60.;
        QTest::newRow("start, right to left") << int(Edge::start) << true << 60.;
        QTest::newRow("end, right to left") << int(Edge::end) << true << 10.;
    }
    void edges()
    {
        QFETCH(int, edge);
        QFETCH(bool, rtl);
        QFETCH(double, x);
        // The arguments are an inset of 10, a width of 100 to place in and an own width of 30. The
        // left position is the inset, 10, and the right one 100 - 10 - 30 = 60; right to left
        // swaps them.
        QCOMPARE(edgeX(Edge(edge), 10, 100, 30, rtl), x);
    }
};

// No application object is created, so a test added here cannot rely on an event loop or a window.
QTEST_APPLESS_MAIN(TestCatalogMarks)
#include "tst_catalogmarks.moc"
