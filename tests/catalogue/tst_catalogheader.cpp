// The catalogue header: the five arrangements and the portrait rule, where logo, title, counter
// and note stand (from the start edge, the same plan for a right-to-left board), the sizes by key,
// the rule, and where a logo may be loaded from.
#include <QtTest>

#include "catalogue/catalogheader.h"

using namespace catalog;

namespace {

// Test data is written with single quotes, which are all turned into double quotes before parsing,
// so an apostrophe inside a text would break the JSON.
Json json(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Six significant digits hide the rounding noise of computed gaps, so they can be compared as
// text: 12.32 prints as "12.32" and 16.0 as "16".
QString num(double v)
{
    return QString::number(v, 'g', 6);
}

// Entries are joined by blanks and rows by " / ", for instance "logo gap12.32 title" or "logo /
// title". Gaps alone carry their size, so a changed logo or title size does not show up here.
QString rowsText(const HeaderPlan &p)
{
    // Indexed by the numeric value of the kind, so the names must follow the order of the
    // enumeration. Reordering it mislabels the rows, and a further kind needs a further name.
    static const char *names[] = {"logo", "title", "counter", "note", "gap", "~"};
    QStringList rows;
    for (const auto &row : p.rows) {
        QStringList items;
        for (const auto &entry : row)
            items << QString::fromLatin1(names[entry.kind]) + (entry.kind == HeaderItem::gap ? num(entry.size) : "");
        rows << items.join(u' ');
    }
    return rows.join(u" / ");
}

// Indexed by the value of the plan's layout, under the same ordering rule as the names in
// rowsText.
const char *const kLayouts[] = {"titleLogo", "logoTitle", "centered", "stacked", "banner"};

} // namespace

// The plans are plain values computed from sizes, content and theme, so the slots can check them
// without showing a window.
class TestCatalogHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is run in both reading directions against the same expectations. The counter column
    // says whether a page counter is requested, and the note comes from footerNote in the theme.
    void layouts_data()
    {
        QTest::addColumn<QSize>("board");
        QTest::addColumn<bool>("grid");
        QTest::addColumn<QByteArray>("theme");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("tagline");
        QTest::addColumn<QString>("rule"); // "-", "full", "inside", "15%" and "pinned" when the aside is
        const QSize wide(1920, 1080), tall(1080, 1920);
        QTest::newRow("no type: title then logo at the end, tagline in capitals")
            << wide << false << QByteArray("{}") << false << "titleLogo"
            << "title gap16 logo"
            << "FRESH DAILY"
            << "full";
        // Underscore, hyphen, blank and case make no difference to the name, as this row and the
        // next two show. The counter is requested but missing from the row text, because this
        // arrangement pins it apart.
        QTest::newRow("Logo_Title") << wide << false << QByteArray("{'header': {'headerType': 'Logo_Title'}}") << true
                                    << "logoTitle"
                                    << "logo gap12.32 title"
                                    << "Fresh daily"
                                    << "inside pinned";
        QTest::newRow("logo-title") << wide << false << QByteArray("{'header': {'headerType': 'logo-title'}}") << false
                                    << "logoTitle"
                                    << "logo gap12.32 title"
                                    << "Fresh daily"
                                    << "inside";
        QTest::newRow("LOGO TITLE from headerLayout")
            << wide << false << QByteArray("{'header': {'headerLayout': 'LOGO TITLE'}}") << false << "logoTitle"
            << "logo gap12.32 title"
            << "Fresh daily"
            << "inside";
        // Logo and title take a row each. Counter and note are both present, yet neither appears
        // in the rows: they form the pinned aside.
        QTest::newRow("center") << wide << false
                                << QByteArray("{'header': {'headerType': 'center'}, 'footerNote': 'Prices incl. VAT'}")
                                << true << "centered"
                                << "logo / title"
                                << "Fresh daily"
                                << "15% pinned";
        // The same type gives different plans by board kind: a column board drops the logo and
        // with it the gap, while the grid in the next row keeps both.
        QTest::newRow("TitleOnly on a column board: no logo")
            << wide << false << QByteArray("{'header': {'headerType': 'TitleOnly'}}") << false << "titleLogo"
            << "title"
            << "FRESH DAILY"
            << "full";
        QTest::newRow("TitleOnly on the grid keeps the logo")
            << wide << true << QByteArray("{'header': {'headerType': 'TitleOnly'}}") << false << "titleLogo"
            << "title gap40.37 logo"
            << "FRESH DAILY"
            << "full";
        // On a tall board the banner gives way to titleLogo, but the tagline keeps its spelling.
        // Capitals therefore depend on more than the resulting layout.
        QTest::newRow("portrait banner becomes titleLogo, tagline as written")
            << tall << false << QByteArray("{'header': {'headerType': 'banner'}}") << false << "titleLogo"
            << "title gap16 logo"
            << "Fresh daily"
            << "full";
        QTest::newRow("portrait centered stays")
            << tall << false << QByteArray("{'header': {'headerType': 'centered'}}") << false << "centered"
            << "logo / title"
            << "Fresh daily"
            << "15%";
        // The whole group moves in front of the title with the logo outermost, so its order is the
        // mirror image of the next row. The wider gap of 16 stays next to the title in both.
        QTest::newRow("logo at the start: logo, gap, note, gap, counter, then the title")
            << wide << false << QByteArray("{'header': {'logoPosition': 'start'}, 'footerNote': ' VAT incl. '}") << true
            << "titleLogo"
            << "logo gap15.1 note gap15.1 counter gap16 title"
            << "FRESH DAILY"
            << "full";
        QTest::newRow("logo at the end: counter, note, logo after the title")
            << wide << false << QByteArray("{'header': {'logoPosition': 'End'}, 'footerNote': 'VAT incl.'}") << true
            << "titleLogo"
            << "title gap16 counter gap15.1 note gap15.1 logo"
            << "FRESH DAILY"
            << "full";
        // A note of blanks counts as none and takes its gap along. One gap of 15.1 remains between
        // counter and logo, not two in a row.
        QTest::newRow("a blank note shows no note and no gap")
            << wide << false << QByteArray("{'footerNote': '   '}") << true << "titleLogo"
            << "title gap16 counter gap15.1 logo"
            << "FRESH DAILY"
            << "full";
        // The grid uses the same order as a column board but wider gaps: 40.37 in place of 16
        // beside the title, and 22.18 in place of 15.1 within the group.
        QTest::newRow("grid gaps") << wide << true << QByteArray("{'footerNote': 'VAT incl.'}") << true << "titleLogo"
                                   << "title gap40.37 counter gap22.18 note gap22.18 logo"
                                   << "FRESH DAILY"
                                   << "full";
        // The first row holds the counter at one end and the logo at the other, and the title has
        // the second row to itself.
        QTest::newRow("stacked: aside at the start, logo at the end, then the title")
            << wide << false << QByteArray("{'header': {'headerType': 'stacked'}}") << true << "stacked"
            << "counter ~ logo / title"
            << "Fresh daily"
            << "full";
        QTest::newRow("banner: title at its width, then the group")
            << wide << false << QByteArray("{'header': {'headerType': 'Banner'}, 'footerNote': 'VAT'}") << false
            << "banner"
            << "title ~ gap16 note gap15.1 logo"
            << "Fresh daily"
            << "inside";
        // Switching the rule off removes the rule alone. The start line belongs to the logoTitle
        // arrangement, and the test expects it here too.
        QTest::newRow("rule none in logoTitle keeps the start line")
            << wide << false << QByteArray("{'header': {'headerType': 'logoTitle', 'ruleStyle': 'None'}}") << false
            << "logoTitle"
            << "logo gap12.32 title"
            << "Fresh daily"
            << "-";
        // No tagline is compared as an empty text, since the test reads the optional with an empty
        // string as its substitute.
        QTest::newRow("tagline switched off")
            << wide << false << QByteArray("{'header': {'showTagline': 'no'}}") << false << "titleLogo"
            << "title gap16 logo"
            << ""
            << "full";
    }
    void layouts()
    {
        QFETCH(QSize, board);
        QFETCH(bool, grid);
        QFETCH(QByteArray, theme);
        QFETCH(bool, counter);
        QFETCH(QString, layout);
        QFETCH(QString, rows);
        QFETCH(QString, tagline);
        QFETCH(QString, rule);
        const CatalogTheme t = CatalogTheme::fromJson(json(theme.constData()));
        // The logo is a web address, so it needs no assets folder and the plan can be given an
        // empty one.
        const DayPartContent content = DayPartContent::fromJson(
            json("{'title': 'Menu', 'tagline': 'Fresh daily', 'logoPath': 'https://cdn.test/logo.png'}"));
        // Positions are counted from the start edge, so a right-to-left board must yield the very
        // same plan apart from its rtl flag.
        for (const bool rtl : {false, true}) {
            const HeaderPlan p = headerPlan(grid ? HeaderKind::imageGrid : HeaderKind::columns, board.width(),
                                            board.height(), content, t, content.title, counter, 1, rtl, QString());
            QCOMPARE(p.rtl, rtl);
            QCOMPARE(QString::fromLatin1(kLayouts[int(p.layout)]), layout);
            QCOMPARE(rowsText(p), rows);
            QCOMPARE(p.tagline.value_or(QString()), tagline);
            // The rule is put into words in order of precedence: none at all, then inside the
            // title block, then by width. The label "15%" is used for each width fraction other
            // than exactly 1.
            QStringList r;
            if (!p.rule)
                r << u"-"_qs;
            else if (p.rule->insideTitleBlock)
                r << u"inside"_qs;
            else
                r << (p.rule->widthFraction == 1 ? u"full"_qs : u"15%"_qs);
            if (p.asidePinned)
                r << u"pinned"_qs;
            QCOMPARE(r.join(u' '), rule);
            // The start line must exist for logoTitle and be absent for the other arrangements,
            // whatever the rule style says.
            QCOMPARE(p.startLine.has_value(), layout == u"logoTitle");
        }
    }

    // Sizes given by key follow the long side of the board, while plain numbers and defaults stay
    // fixed. In each row the grid title is 1.4 times the column title, such as 32 and 44.8.
    void sizes_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QSize>("board");
        QTest::addColumn<double>("title");
        QTest::addColumn<double>("gridTitle");
        QTest::addColumn<double>("logo");
        QTest::newRow("defaults") << QByteArray("{}") << QSize(1920, 1080) << 32. << 44.8 << 64.;
        // With a long side of 1920, the title is 0.024 of it, 46.08, and the logo is 0.05 of it,
        // 96. The capital M works like the small one.
        QTest::newRow("m on a wide board")
            << QByteArray("{'titleSize': 'm', 'logoSize': 'M'}") << QSize(1920, 1080) << 46.08 << 64.512 << 96.;
        // The results follow the height of 1920, not the width: 0.018 of it is 34.56 for the
        // title, and 0.07 of it is 134.4 for the logo. Taking 1080 would give a title of just
        // 19.44.
        QTest::newRow("the long side of a tall board") << QByteArray("{'titleSize': 'small', 'logoSize': 'large'}")
                                                       << QSize(1080, 1920) << 34.56 << 48.384 << 134.4;
        QTest::newRow("numbers stand; unknown words leave the default")
            << QByteArray("{'titleSize': 40, 'logoSize': 'huge'}") << QSize(1920, 1080) << 40. << 56. << 64.;
    }
    void sizes()
    {
        QFETCH(QByteArray, header);
        QFETCH(QSize, board);
        QFETCH(double, title);
        QFETCH(double, gridTitle);
        QFETCH(double, logo);
        // Just the header part is read from the row; the rest of the theme keeps its defaults, so
        // nothing else can affect the sizes.
        CatalogTheme theme;
        theme.header = HeaderStyle::fromJson(json(header.constData()));
        const DayPartContent content = DayPartContent::fromJson(json("{'logoPath': 'images/logo.png'}"));
        const HeaderPlan columns = headerPlan(HeaderKind::columns, board.width(), board.height(), content, theme,
                                              QString(), false, 1, false, QStringLiteral("/opt/x/assets"));
        const HeaderPlan grid = headerPlan(HeaderKind::imageGrid, board.width(), board.height(), content, theme,
                                           QString(), false, 1, false, QStringLiteral("/opt/x/assets"));
        // The expected values are rounded products, so they are compared with a relative
        // tolerance. That kind of comparison does not work against 0, and none of the expected
        // values is 0.
        QVERIFY(qFuzzyCompare(columns.titleSize, title));
        QVERIFY(qFuzzyCompare(grid.titleSize, gridTitle));
        QVERIFY(qFuzzyCompare(columns.logoHeight, logo));
        QVERIFY(grid.singleLineTitle && !columns.singleLineTitle);
        // The title's texts scale with it.
        QVERIFY(qFuzzyCompare(columns.titleText.letterSpacing, -0.01 * title));
        // Note and letter spacing are fractions of the title size, so they must move with it. A
        // grid title of 44.8 gives a note of 17.92, and a column title of 32 a note spacing of
        // 0.5376.
        QVERIFY(qFuzzyCompare(grid.noteText.size, 0.4 * gridTitle));
        QVERIFY(qFuzzyCompare(columns.noteText.letterSpacing, 0.0168 * title));
    }

    // The expected text is kind, thickness and colour. The kinds are numbered 0 for solid, 1 for
    // dotted and 2 for dashed, and the colour is in hexadecimal with its alpha first.
    void rule_data()
    {
        QTest::addColumn<QByteArray>("theme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default: solid 2 in the line colour")
            << QByteArray("{'dividersAndRules': '#112233'}") << "0 2 ff112233";
        // The accent mode takes the colour from pricesAndAccent and not from the dividers, and the
        // word bold stands for a thickness of 6.
        QTest::newRow("bold dashed in the accent")
            << QByteArray("{'pricesAndAccent': '#00FF00', 'header': {'ruleStyle': 'Dashed', 'ruleWeight': 'bold', "
                          "'ruleColorMode': 'accent'}}")
            << "2 6 ff00ff00";
        // A weight of 0 does not hide the line: thickness has a floor of 1, and leaving the rule
        // out takes the style 'none'. The alpha of 80 in the colour is kept.
        QTest::newRow("weight 0 draws 1; its own colour")
            << QByteArray("{'header': {'ruleStyle': 'dotted', 'ruleWeight': 0, 'ruleColor': '80FF0000'}}")
            << "1 1 80ff0000";
    }
    void rule()
    {
        QFETCH(QByteArray, theme);
        QFETCH(QString, expected);
        const HeaderPlan p =
            headerPlan(HeaderKind::columns, 1920, 1080, DayPartContent{},
                       CatalogTheme::fromJson(json(theme.constData())), QString(), false, 1, false, QString());
        // Must come before the lines that read through the rule, because a failed check leaves the
        // slot and so avoids using an empty optional.
        QVERIFY(p.rule);
        // The colour is formatted in base 16 with lower-case digits, hence "ff112233" for
        // '#112233'.
        QCOMPARE(QStringLiteral("%1 %2 %3")
                     .arg(int(p.rule->line.kind))
                     .arg(p.rule->line.thickness)
                     .arg(p.rule->line.color, 0, 16),
                 expected);
        // Content without a logo path plans no logo.
        QVERIFY(!p.logo);
    }

    // An expected value starting with "@" means a file below the assets folder, and the rest is
    // the path inside it. An empty one means that the path must yield no address at all.
    void logoSources_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // relative to the assets folder, a URL, or "" for nothing
        // The leading "assets/" names the folder itself and is cut off, so this key and the plain
        // path in the next row lead to the same file.
        QTest::newRow("an asset key") << "assets/images/logo.png"
                                      << "@images/logo.png";
        QTest::newRow("a path in the assets folder") << "images/logo.png"
                                                     << "@images/logo.png";
        QTest::newRow("a dot segment") << "images/./logo.png"
                                       << "@images/logo.png";
        QTest::newRow("https") << "https://cdn.test/logo.png"
                               << "https://cdn.test/logo.png";
        QTest::newRow("http") << "http://cdn.test/l.png?v=2"
                              << "http://cdn.test/l.png?v=2";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "";
        QTest::newRow("server path") << "/uploads/logo.png"
                                     << "";
        // Drive letters and backslashes are refused as text on every platform, so the outcome does
        // not depend on where the test runs.
        QTest::newRow("drive letter") << "C:/logo.png"
                                      << "";
        // On Windows this form is relative to the current folder of drive C, so a check for a
        // leading slash after the colon would not catch it.
        QTest::newRow("drive-relative") << "c:logo.png"
                                        << "";
        QTest::newRow("backslashes") << "images\\logo.png"
                                     << "";
        QTest::newRow("UNC") << "\\\\host\\share\\logo.png"
                             << "";
        QTest::newRow("parent") << "../secret.png"
                                << "";
        // The first parent step merely leaves images, but the second climbs out of the assets
        // folder.
        QTest::newRow("parent in the middle") << "images/../../secret.png"
                                              << "";
        // Once the prefix is cut off, "../config/x.json" remains, so the check for parent steps
        // has to cover the path after the cut.
        QTest::newRow("parent after the key") << "assets/../config/x.json"
                                              << "";
        // Nothing is left after the prefix, and a folder is no picture.
        QTest::newRow("the folder itself") << "assets/"
                                           << "";
        QTest::newRow("empty") << ""
                               << "";
        // Starting with the letters http is not enough to be an address, and the path is not
        // looked up below the assets folder either.
        QTest::newRow("http-like but no address") << "httpimages/logo.png"
                                                  << "";
        // The scheme is right but there is no host, so the address is unusable.
        QTest::newRow("http without a host") << "http:/logo.png"
                                             << "";
    }
    void logoSources()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The folder is named but not created, so a path is accepted by its form alone and no file
        // has to exist.
        const QString assets = dir.filePath(QStringLiteral("assets"));
        const QUrl url = logoSource(path, assets);
        if (expected.startsWith(u'@'))
            QCOMPARE(url, QUrl::fromLocalFile(assets + u'/' + expected.mid(1)));
        else
            QCOMPARE(url.toString(), expected);
        // The header shows the empty space of the logo's height in place of a refused one.
        DayPartContent content;
        // The same path now goes through the whole plan, to show that the header uses the result
        // of logoSource and not a rule of its own.
        content.logoPath = path;
        const HeaderPlan p =
            headerPlan(HeaderKind::columns, 1920, 1080, content, CatalogTheme{}, QString(), false, 1, false, assets);
        // The flag tells whether a path was given, not whether it was accepted. For
        // "../secret.png" the logo is planned with a height of 64 and an empty address, so the
        // layout does not shift.
        QCOMPARE(p.logo, !path.isEmpty());
        QCOMPARE(p.logoUrl, url);
        QCOMPARE(p.logoHeight, path.isEmpty() ? 0. : 64.);
    }
};

// No application object is created, so the planning must work without one.
QTEST_APPLESS_MAIN(TestCatalogHeader)
#include "tst_catalogheader.moc"
