/*
 * Feeds tables of CSS text to the colour, gradient, box-shadow and background readers and compares
 * what comes back. Qt Test runs each slot once per row of the _data slot that bears its name, so a
 * new case is normally one more row. Optional results are turned into text, so that one column can
 * hold either a colour or its absence. Gradients are looked at from two sides: their geometry and
 * stops as numbers, and their brush as painted pixels. Points are written in units of half the
 * box, from -1 to 1, with y growing downwards. The slots share no state and need no particular
 * order.
 */
#include <QtTest>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "core/csscolors.h"
#include "fakes/testsupport.h"

using Json = nlohmann::ordered_json;
using Stops = QList<double>;

namespace {

// JSON written with single quotes, so that the tables read easily.
QByteArray json(const char *text)
{
    // Every single quote is replaced, so a table text cannot hold an apostrophe within a value: it
    // would end the JSON string there.
    return QByteArray(text).replace('\'', '"');
}

// Stands for an empty optional. A described colour starts with "#", so the two cannot be mistaken
// for each other.
const QString kNone = QStringLiteral("none");

QString describe(const std::optional<QColor> &color)
{
    // HexArgb writes alpha first, while CSS writes it last; that is why input and expected digits
    // are in a different order in the tables.
    return color ? color->name(QColor::HexArgb) : kNone;
}

// The tolerance is absolute because many expected values are exactly 0, where a relative one would
// shrink to nothing. It is still fine enough to tell the smallest radius in the tables, 0.00001,
// from 0. A NaN on either side compares as unequal.
bool fuzzy(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

bool fuzzy(QPointF a, QPointF b)
{
    return fuzzy(a.x(), b.x()) && fuzzy(a.y(), b.y());
}

bool fuzzy(const Stops &a, const Stops &b)
{
    // Compared first so that b[i] below stays in range, and so that a missing or surplus stop
    // counts as a difference.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!fuzzy(a[i], b[i]))
            return false;
    return true;
}

// Paints the gradient over a whole image of the given size. The same rectangle serves as the
// filled area and as the box for the brush, so a pixel position can be read directly as a position
// in the CSS box.
QImage paint(const CssGradient &gradient, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRectF(QPointF(0, 0), size), gradient.brushFor(QRectF(QPointF(0, 0), size)));
    return image;
}

// Alpha is not compared. The tolerance leaves room for sampling at pixel centres: on a 200 px ramp
// from red to blue, column 1 is sampled at 1.5 / 200 = 0.75 %, which is already about 2 steps away
// from pure red.
bool near(QRgb pixel, QColor expected, int tolerance = 12)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace

// Qt Test calls the private slots of this class as test cases. A helper declared among them could
// be run as a test too, which is why the helpers live in the unnamed namespace.
class TestCssColors : public QObject {
    Q_OBJECT
private slots:
    // Rows for the strict reader, which takes hex, rgb(), rgba() and "transparent" but no colour
    // names. A text it cannot read as a whole gives no colour, while a single bad channel only
    // loses its own value.
    void colorValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // #AARRGGBB or "none"
        QTest::newRow("three digits doubled, opaque") << "#ABC"
                                                      << "#ffaabbcc";
        // The digits double to aa bb cc dd; the last pair is the alpha and moves to the front.
        QTest::newRow("four digits carry alpha last") << "#abcd"
                                                      << "#ddaabbcc";
        // Red 11, green 22, blue 33 and alpha 44, written back with the alpha first.
        QTest::newRow("eight digits: alpha last") << "#11223344"
                                                  << "#44112233";
        QTest::newRow("six digits opaque") << "#FF0000"
                                           << "#ffff0000";
        QTest::newRow("five digits") << "#12345" << kNone;
        QTest::newRow("not hexadecimal") << "#ggg" << kNone;
        QTest::newRow("transparent, any case, blanks") << "Transparent "
                                                       << "#00000000";
        QTest::newRow("named colours are not read") << "red" << kNone;
        QTest::newRow("blank") << "   " << kNone;
        // 300 is cut to 255 (ff), -5 is raised to 0 and 12.6 rounds to 13 (0d).
        QTest::newRow("channels limited and rounded") << "rgb(300, -5, 12.6)"
                                                      << "#ffff000d";
        // Rounding halves to the even neighbour would give 0, 2, 2 instead of 1, 2, 3.
        QTest::newRow("halves round away from zero") << "rgb(0.5, 1.5, 2.5)"
                                                     << "#ff010203";
        QTest::newRow("alpha above one is opaque") << "rgba(0,0,0,2)"
                                                   << "#ff000000";
        // 0.5 * 255 is 127.5, which rounds up to 128, or 80 in hex.
        QTest::newRow("alpha half is 128") << "rgba(0,0,0,0.5)"
                                           << "#80000000";
        // The number of parts decides whether an alpha is read, not the "a" in the function's
        // name.
        QTest::newRow("rgb with four parts reads alpha") << "rgb(0, 0, 0, 0)"
                                                         << "#00000000";
        QTest::newRow("two parts") << "rgb(1, 2)" << kNone;
        // A part that is there but unreadable costs only its channel, whereas the missing part in
        // the row above refuses the whole colour.
        QTest::newRow("unreadable part counts 0") << "rgb(a, 2, 3)"
                                                  << "#ff000203";
        // The alpha falls back to 1 and not to 0 like the channels, so the colour stays visible.
        QTest::newRow("unreadable alpha counts 1") << "rgba(1, 2, 3, x)"
                                                   << "#ff010203";
        // The group is searched for, not matched against the whole text. 10, 20 and 30 are 0a, 14
        // and 1e.
        QTest::newRow("group found inside other text") << "shadow rgba(10, 20, 30, 1) x"
                                                       << "#ff0a141e";
        QTest::newRow("empty group") << "rgb()" << kNone;
        QTest::newRow("nan channel counts 0") << "rgb(nan, 2, 3)"
                                              << "#ff000203";
    }
    void colorValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseCssColorValue(text)), expected);
    }

    // Kept out of the table because its QString column cannot hold an absent value.
    void colorValueOfNothing() { QVERIFY(!parseCssColorValue(std::nullopt)); }

    // Any CSS colour, and a widget's colour text, which takes the hex reader's forms without "#" too.
    void anyCssColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("widget"); // readColourText
        QTest::newRow("named, any case") << " Red"
                                         << "#ffff0000"
                                         << "#ffff0000";
        // Blanks are cut at both ends and the case is ignored before the name is looked up.
        QTest::newRow("name in capitals, blanks around") << "  NavY "
                                                         << "#ff000080"
                                                         << "#ff000080";
        QTest::newRow("name") << "red"
                              << "#ffff0000"
                              << "#ffff0000";
        QTest::newRow("long name") << "lightgoldenrodyellow"
                                   << "#fffafad2"
                                   << "#fffafad2";
        QTest::newRow("hex still alpha last") << "#fff8"
                                              << "#88ffffff"
                                              << "#88ffffff";
        QTest::newRow("short hex with alpha") << "#f008"
                                              << "#88ff0000"
                                              << "#88ff0000";
        QTest::newRow("short hex") << "#fff"
                                   << "#ffffffff"
                                   << "#ffffffff";
        // Read as #AARRGGBB, the order QColor uses for eight digits, this would be an opaque dark
        // blue instead of a half transparent red.
        QTest::newRow("eight digits keep the alpha last") << "#FF000080"
                                                          << "#80ff0000"
                                                          << "#80ff0000";
        // The one row in which the two readers differ: parseCssColor insists on the "#",
        // readColourText does not.
        QTest::newRow("long hex without #") << "FF0000" << kNone << "#ffff0000";
        QTest::newRow("rgba") << "rgba(0, 0, 255, 0.5)"
                              << "#800000ff"
                              << "#800000ff";
        QTest::newRow("rgb") << "rgb(0,128,0)"
                             << "#ff008000"
                             << "#ff008000";
        QTest::newRow("transparent") << "transparent"
                                     << "#00000000"
                                     << "#00000000";
        QTest::newRow("unknown word") << "notacolour" << kNone << kNone;
        // Starts with a known name, so a match on the beginning of the word would wrongly find
        // red.
        QTest::newRow("no colour name") << "reddish" << kNone << kNone;
        // "darkred" is a CSS name. Dropping the blank inside the text before the lookup would
        // therefore find a colour here.
        QTest::newRow("words with blanks are no name") << "dark red" << kNone << kNone;
        QTest::newRow("five digits") << "#12345" << kNone << kNone;
        QTest::newRow("not hex") << "#GGGGGG" << kNone << kNone;
        QTest::newRow("blank") << "   " << kNone << kNone;
        QTest::newRow("rgb with two parts") << "rgb(1,2)" << kNone << kNone;
    }
    void anyCssColor()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, widget);
        QCOMPARE(describe(parseCssColor(text)), expected);
        QCOMPARE(describe(readColourText(text)), widget);
    }

    // A colour setting: nothing set is the fallback without a word; anything unreadable is the fallback,
    // said at level 2.
    void unreadableSettingsFallBackAndSaySo_data()
    {
        // The value column holds JSON source, so that one table can cover a missing value, a text,
        // a number and a map.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("logged");
        // JSON null plays the part of a setting that is not there.
        QTest::newRow("absent") << QByteArray("null") << false;
        QTest::newRow("garbage text") << QByteArray(R"("bluish")") << true;
        QTest::newRow("a number") << QByteArray("255") << true;
        QTest::newRow("a map") << QByteArray(R"({"r":1})") << true;
    }
    void unreadableSettingsFallBackAndSaySo()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, logged);
        TestWorld world;
        QVERIFY(world.setUp());
        // Started before the colour is read, so that a message written by readColour can be found
        // by logText afterwards.
        world.startDayFile();
        const QColor colour =
            readColour(Json::parse(value.toStdString()), QColor(0x12, 0x34, 0x56), QStringLiteral("test colour"));
        // The same colour is expected in all rows, so it cannot tell an absent value from an
        // unreadable one. Only the log line checked next does.
        QCOMPARE(colour, QColor(0x12, 0x34, 0x56));
        QCOMPARE(world.logText().contains(QStringLiteral("Unreadable colour for test colour")), logged);
        world.tearDown();
    }

    // HexColor throws instead of returning an empty optional, and it takes fewer forms than the
    // CSS readers: the three-digit shorthand is an error here. The error text is compared too, so
    // rewording a message breaks these rows.
    void hexColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // #AARRGGBB or the error message
        QTest::newRow("alpha last moves to the front") << "#ff000080"
                                                       << "#80ff0000";
        QTest::newRow("no hash, opaque") << "ff0000"
                                         << "#ffff0000";
        QTest::newRow("lower case") << "#00ff00"
                                    << "#ff00ff00";
        QTest::newRow("three digits: wrong length") << "#abc"
                                                    << "Invalid hex color format";
        // All leading hashes go, not just the first; the six digits left over are then opaque
        // blue.
        QTest::newRow("several hashes removed") << "##0000ff"
                                                << "#ff0000ff";
        QTest::newRow("not hexadecimal") << "#gg0000"
                                         << "Invalid radix-16 number";
        // Six characters long, so the length is right. A number parser that allows a sign would
        // read it as 0, hence the check that a sign is refused.
        QTest::newRow("sign is no digit") << "+00000"
                                          << "Invalid radix-16 number";
    }
    void hexColor()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QString got;
        // Both outcomes end up in one string, so a single column and a single comparison serve
        // colours and errors alike. Only std::invalid_argument counts as a result; another
        // exception type is not caught here.
        try {
            got = HexColor(text).name(QColor::HexArgb);
        } catch (const std::invalid_argument &error) {
            got = QString::fromUtf8(error.what());
        }
        QCOMPARE(got, expected);
    }

    // Expected begin and end points are in half-box units and may lie outside -1 to 1, because CSS
    // lengthens the gradient line until the corners get the first and last colour.
    void linear_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QPointF>("begin");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<Stops>("stops");
        // The half sides are 100 and 50 px, so pixels divide by 100 across and by 50 down. "to
        // bottom right" ends 40 px right of and 80 px below the centre, which gives (0.4, 1.6).
        const QSizeF box(200, 100);
        QTest::newRow("no direction: top to bottom")
            << "linear-gradient(#000, #fff)" << box << QPointF(0, -1) << QPointF(0, 1) << Stops{0, 1};
        QTest::newRow("90deg: left to right")
            << "linear-gradient(90deg, #000 0%, #fff 100%)" << box << QPointF(-1, 0) << QPointF(1, 0) << Stops{0, 1};
        QTest::newRow("0.25turn is 90deg")
            << "linear-gradient(0.25turn, #000, #fff)" << box << QPointF(-1, 0) << QPointF(1, 0) << Stops{0, 1};
        QTest::newRow("to left") << "linear-gradient(to left, #000, #fff)" << box << QPointF(1, 0) << QPointF(-1, 0)
                                 << Stops{0, 1};
        // The 0 % and 100 % lines pass through opposite corners.
        QTest::newRow("to bottom right reaches the corners") << "linear-gradient(to bottom right, #000, #fff)" << box
                                                             << QPointF(-0.4, -1.6) << QPointF(0.4, 1.6) << Stops{0, 1};
        // Contradicting sides are not refused. With all four words the gradient runs to the top
        // left, which is the row above with its ends exchanged.
        QTest::newRow("left wins over right, top over bottom")
            << "linear-gradient(to right left bottom top, #000, #fff)" << box << QPointF(0.4, 1.6)
            << QPointF(-0.4, -1.6) << Stops{0, 1};
        // Half the line is 100 * sin 45 + 50 * cos 45 = 106.07 px long. Its end lies 75 px right
        // of and 75 px above the centre, which is 75 / 100 and -75 / 50 in half-box units.
        QTest::newRow("45deg on a wide box")
            << "linear-gradient(45deg, #000, #fff)" << box << QPointF(-0.75, 1.5) << QPointF(0.75, -1.5) << Stops{0, 1};
        // A width of 0 leaves no half side to divide by, so the plain direction is expected. The
        // radial and conic forms give no gradient for such a box.
        QTest::newRow("empty box: direction as it is") << "linear-gradient(180deg, #000, #fff)" << QSizeF(0, 100)
                                                       << QPointF(0, -1) << QPointF(0, 1) << Stops{0, 1};
        QTest::newRow("blanks before percent, upper case") << "  LINEAR-GRADIENT( #000   10 %,  #fff 90 % ) " << box
                                                           << QPointF(0, -1) << QPointF(0, 1) << Stops{0.1, 0.9};
        // Only commas outside brackets separate the arguments. Splitting at every comma would
        // leave pieces such as "rgba(0" that are no colour.
        QTest::newRow("commas inside rgb() do not split") << "linear-gradient(rgba(0, 0, 0, 0.5), rgb(1,2,3))" << box
                                                          << QPointF(0, -1) << QPointF(0, 1) << Stops{0, 1};
    }
    void linear()
    {
        QFETCH(QString, text);
        QFETCH(QSizeF, box);
        QFETCH(QPointF, begin);
        QFETCH(QPointF, end);
        QFETCH(Stops, stops);
        const auto g = parseCssGradient(text, box);
        // QVERIFY leaves the slot when it fails, so the lines below never look into an empty
        // optional.
        QVERIFY(g);
        QCOMPARE(g->kind, CssGradient::Kind::Linear);
        // fuzzy only answers yes or no, so the point that was found is passed along as the failure
        // message.
        QVERIFY2(fuzzy(g->begin, begin), qPrintable(QStringLiteral("%1,%2").arg(g->begin.x()).arg(g->begin.y())));
        QVERIFY2(fuzzy(g->end, end), qPrintable(QStringLiteral("%1,%2").arg(g->end.x()).arg(g->end.y())));
        QVERIFY(fuzzy(g->stops, stops));
        // Colours and stops are parallel lists: the colour at an index belongs to the stop at the
        // same index.
        QCOMPARE(g->colors.size(), stops.size());
    }

    // Rows for the positions worked out when the text leaves some out. The first colour gets 0 and
    // the last 1, a position below an earlier one is raised to it, and the open ones in between
    // are spread evenly.
    void stopsFilled_data()
    {
        QTest::addColumn<QString>("stopsText");
        QTest::addColumn<Stops>("expected");
        // #111 has no position and stands halfway between 0 and 0.5, so it gets 0.25.
        QTest::newRow("open runs between given positions") << "#000, #111, #222 50%, #333" << Stops{0, 0.25, 0.5, 1};
        // 20 % lies before the 50 % already reached and is raised to it, which makes a hard edge
        // at 0.5.
        QTest::newRow("never going back") << "#000 50%, #fff 20%" << Stops{0.5, 0.5};
        QTest::newRow("limited to 0..1") << "#000 -10%, #fff 150%" << Stops{0, 1};
        // A colour with two positions becomes two stops of that colour, so two colours give three
        // stops.
        QTest::newRow("two positions, two stops") << "#ff0000 10% 20%, #fff" << Stops{0.1, 0.2, 1};
        // The 30 % is raised to 0.6 first, and #111 then falls between 0.6 and 0.6. Filling the
        // gap before raising would put it at 0.45, behind its predecessor.
        QTest::newRow("raised before the run is filled") << "#000 60%, #111, #222 30%, #333" << Stops{0.6, 0.6, 0.6, 1};
        // Four steps lead from 0.2 to 0.6, so each is 0.1 wide.
        QTest::newRow("three open between") << "#000 20%, #111, #222, #333, #fff 60%" << Stops{0.2, 0.3, 0.4, 0.5, 0.6};
    }
    void stopsFilled()
    {
        QFETCH(QString, stopsText);
        QFETCH(Stops, expected);
        const auto g = parseCssGradient(QStringLiteral("linear-gradient(%1)").arg(stopsText), QSizeF(10, 10));
        QVERIFY(g);
        QVERIFY2(fuzzy(g->stops, expected), qPrintable(QString::number(g->stops.size())));
    }

    // Texts that must give no gradient at all. A single bad part refuses the whole text, so the
    // caller gets a complete gradient or none.
    void noGradient_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSizeF>("box");
        const QSizeF box(200, 100);
        QTest::newRow("named colours") << "linear-gradient(red, blue)" << box;
        // Holds "linear-gradient(" further on in the text, so the function name has to be matched
        // from the start and not merely found.
        QTest::newRow("repeating") << "repeating-linear-gradient(#000, #fff)" << box;
        QTest::newRow("single argument") << "linear-gradient(#000)" << box;
        // A direction does not count as a colour stop, so two arguments are not enough by
        // themselves.
        QTest::newRow("one stop after a direction") << "linear-gradient(90deg, #000)" << box;
        QTest::newRow("not a gradient") << "url(x.png)" << box;
        QTest::newRow("text after the function") << "linear-gradient(#000, #fff) x" << box;
        // One percentage alone does not say which side it is a part of. With two, as in the radial
        // rows further down, each has its own side.
        QTest::newRow("radial percentage size") << "radial-gradient(50%, #000, #fff)" << box;
        QTest::newRow("radial unknown shape word") << "radial-gradient(square, #000, #fff)" << box;
        QTest::newRow("radial three sizes") << "radial-gradient(1px 2px 3px, #000, #fff)" << box;
        QTest::newRow("radial three position words") << "radial-gradient(at left top center, #000, #fff)" << box;
        // Both words are vertical, so nothing is left to give the horizontal position.
        QTest::newRow("radial unreadable position") << "radial-gradient(at top top, #000, #fff)" << box;
        QTest::newRow("radial on zero width") << "radial-gradient(#000, #fff)" << QSizeF(0, 100);
        QTest::newRow("conic on zero height") << "conic-gradient(#000, #fff)" << QSizeF(100, 0);
        QTest::newRow("conic at nowhere") << "conic-gradient(at a b c, #000, #fff)" << box;
        QTest::newRow("conic unreadable colour") << "conic-gradient(#000, nope)" << box;
        QTest::newRow("empty") << "" << box;
    }
    void noGradient()
    {
        QFETCH(QString, text);
        QFETCH(QSizeF, box);
        QVERIFY(!parseCssGradient(text, box));
    }

    // The radius is stated as a multiple of the shorter side, here 100 px, and the factor is the
    // ellipse's height divided by its width.
    void radial_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("factor"); // 0: no ellipse transform
        // An ellipse through the corner has half axes of 100 and 50 px, each times the square root
        // of 2. That gives 141.42 / 100 for the radius and 50 / 100 for the factor.
        QTest::newRow("default ellipse, farthest corner")
            << "radial-gradient(#000, #fff)" << QPointF(0, 0) << 1.4142135623730951 << 0.5;
        QTest::newRow("circle of 50px at left top")
            << "radial-gradient(circle 50px at left top, #000, #fff)" << QPointF(-1, -1) << 0.5 << 0.0;
        QTest::newRow("circle farthest corner")
            << "radial-gradient(circle, #000, #fff)" << QPointF(0, 0) << std::sqrt(100.0 * 100 + 50 * 50) / 100 << 0.0;
        QTest::newRow("closest side ellipse")
            << "radial-gradient(closest-side, #000, #fff)" << QPointF(0, 0) << 1.0 << 0.5;
        // 25 % of 200 px is 50 px, or -0.5 in half-box units. The left, top and bottom sides are
        // all 50 px away, so the radius is 50 / 100.
        QTest::newRow("circle closest side at 25% 50%")
            << "radial-gradient(circle closest-side at 25% 50%, #000, #fff)" << QPointF(-0.5, 0) << 0.5 << 0.0;
        // 50 % of the width is 100 px and 20 % of the height is 20 px: radius 100 / 100, factor 20
        // / 100.
        QTest::newRow("two sizes as percentages of each side")
            << "radial-gradient(50% 20%, #000, #fff)" << QPointF(0, 0) << 1.0 << 0.2;
        // Seen from the bottom right corner the farthest corner is the whole box away, so the half
        // axes double compared with the first row.
        QTest::newRow("vertical word first")
            << "radial-gradient(at bottom right, #000, #fff)" << QPointF(1, 1) << 200 * 1.4142135623730951 / 100 << 0.5;
        // A tiny radius takes the place of 0. One size alone means a circle, hence no factor.
        QTest::newRow("a zero radius is raised")
            << "radial-gradient(0px, #000, #fff)" << QPointF(0, 0) << 0.00001 << 0.0;
    }
    void radial()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        QFETCH(double, factor);
        const auto g = parseCssGradient(text, QSizeF(200, 100));
        QVERIFY(g);
        QCOMPARE(g->kind, CssGradient::Kind::Radial);
        QVERIFY(fuzzy(g->centre, centre));
        QVERIFY2(fuzzy(g->radius, radius), qPrintable(QString::number(g->radius)));
        // Presence is compared before the factor is read, so a circle that wrongly carries an
        // ellipse fails here.
        QCOMPARE(bool(g->ellipse), factor != 0);
        if (g->ellipse)
            QVERIFY(fuzzy(g->ellipse->factor, factor));
    }

    void conic_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Stops>("stops");
        QTest::addColumn<QStringList>("colors");
        QTest::addColumn<double>("angle");
        QTest::addColumn<QPointF>("centre");
        // A quarter turn in radians. CSS counts from 12 o'clock while the sweep counts from 3
        // o'clock, so a gradient without "from" is expected to be turned back by this much.
        const double quarter = std::acos(-1.0) / 2;
        // Red takes 0 and 90 / 360 = 0.25, blue starts at the same 0.25. As the last stop is short
        // of 1, blue is repeated there.
        QTest::newRow("hard stop and the end filled")
            << "conic-gradient(#ff0000 0deg 90deg, #0000ff 90deg)" << Stops{0, 0.25, 0.25, 1}
            << QStringList{"#ff0000", "#ff0000", "#0000ff", "#0000ff"} << -quarter << QPointF(0, 0);
        // The quarter turn asked for cancels the one between 12 and 3 o'clock, which leaves an
        // angle of 0.
        QTest::newRow("from a quarter turn at 25% 50%")
            << "conic-gradient(from 0.25turn at 25% 50%, #000, #fff)" << Stops{0, 1}
            << QStringList{"#000000", "#ffffff"} << 0.0 << QPointF(-0.5, 0);
        // The first colour is repeated at 0 and the last at 1, so two stops in the text become
        // four.
        QTest::newRow("start copied in front")
            << "conic-gradient(#000 50%, #fff 75%)" << Stops{0, 0.5, 0.75, 1}
            << QStringList{"#000000", "#000000", "#ffffff", "#ffffff"} << -quarter << QPointF(0, 0);
        // 100grad is 90 degrees and gives angle 0 again. 0.5rad is divided by the full turn, 4 *
        // quarter, and 0.5turn is 0.5 as it stands.
        QTest::newRow("angle units") << "conic-gradient(from 100grad, #000 0.5rad, #fff 0.5turn)"
                                     << Stops{0, 0.5 / (4 * quarter), 0.5, 1}
                                     << QStringList{"#000000", "#000000", "#ffffff", "#ffffff"} << 0.0 << QPointF(0, 0);
    }
    void conic()
    {
        QFETCH(QString, text);
        QFETCH(Stops, stops);
        QFETCH(QStringList, colors);
        QFETCH(double, angle);
        QFETCH(QPointF, centre);
        const auto g = parseCssGradient(text, QSizeF(200, 100));
        QVERIFY(g);
        QCOMPARE(g->kind, CssGradient::Kind::Sweep);
        QVERIFY2(fuzzy(g->stops, stops), qPrintable(QString::number(g->stops.size())));
        // name() without a format leaves the alpha out, so the expected lists use six digits.
        QStringList names;
        for (const QColor &c : g->colors)
            names << c.name();
        QCOMPARE(names, colors);
        // The rotation must be present even in the rows where its angle is 0.
        QVERIFY(g->rotation);
        QVERIFY2(fuzzy(g->rotation->angle, angle), qPrintable(QString::number(g->rotation->angle)));
        QVERIFY(fuzzy(g->centre, centre));
        QVERIFY(fuzzy(g->endAngle, 6.283185307179586));
    }

    // Both transforms take their centre relative to the top left corner of the bounds. The bounds
    // start at (10, 20) and not at the origin, so that a forgotten offset shows up.
    void transforms()
    {
        const QRectF bounds(10, 20, 200, 100);
        // The centre (50, 50) becomes (60, 70) on these bounds. With y growing downwards a
        // positive angle turns clockwise.
        const QTransform rotate = RotateGradientTransform{50, 50, std::acos(-1.0) / 2}.matrixFor(bounds);
        QVERIFY(fuzzy(rotate.map(QPointF(60, 70)), QPointF(60, 70))); // the centre stays
        QVERIFY(fuzzy(rotate.map(QPointF(70, 70)), QPointF(60, 80))); // right of it turns to below it
        // The centre is (110, 70). A point 20 px below it moves to 10 px below it, from 90 to 80,
        // while a point at the same height as the centre stays where it is.
        const QTransform squash = EllipseGradientTransform{100, 50, 0.5}.matrixFor(bounds);
        QVERIFY(fuzzy(squash.map(QPointF(110, 90)), QPointF(110, 80)));
        QVERIFY(fuzzy(squash.map(QPointF(150, 70)), QPointF(150, 70)));
    }

    // The brushes put the colours where CSS does.
    void brushPixels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("expected");
        const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
        QTest::newRow("linear 90deg starts left") << "linear-gradient(90deg, #ff0000, #0000ff)" << QPoint(1, 50) << red;
        QTest::newRow("linear 90deg ends right")
            << "linear-gradient(90deg, #ff0000, #0000ff)" << QPoint(198, 50) << blue;
        // The edge is at column 100, and the pixels at 98 and 102 keep clear of any smoothing
        // there. QGradient::setColorAt replaces a stop at an equal position, so simply setting
        // both colours at 50 % would lose the red on the left.
        QTest::newRow("linear hard stop keeps both sides")
            << "linear-gradient(90deg, #ff0000 50%, #0000ff 50%)" << QPoint(98, 50) << red;
        QTest::newRow("linear hard stop, right side")
            << "linear-gradient(90deg, #ff0000 50%, #0000ff 50%)" << QPoint(102, 50) << blue;
        QTest::newRow("radial centre") << "radial-gradient(circle 40px, #ff0000, #0000ff)" << QPoint(100, 50) << red;
        // The pixel is 50 px from the centre and the radius is 40 px; past the end the last colour
        // goes on.
        QTest::newRow("radial beyond the radius pads")
            << "radial-gradient(circle 40px, #ff0000, #0000ff)" << QPoint(150, 50) << blue;
        // Ellipse 100 x 50 (farthest side): 45 px below the centre lies near the edge, 45 px to the right does not.
        QTest::newRow("radial ellipse squashed vertically")
            << "radial-gradient(farthest-side, #ff0000 80%, #0000ff 80%)" << QPoint(100, 97) << blue;
        // 45 px of a 100 px half width is 0.45, well inside the 80 % edge. The row above is 47 px
        // down of 50 px, or 0.94, and so lies beyond it.
        QTest::newRow("radial ellipse wide horizontally")
            << "radial-gradient(farthest-side, #ff0000 80%, #0000ff 80%)" << QPoint(145, 50) << red;
        // Clockwise from 12 o'clock: top-right quarter red, bottom-right green, left half blue.
        const QString conic = QStringLiteral("conic-gradient(#ff0000 0% 25%, #00ff00 25% 50%, #0000ff 50%)");
        // 20 px right and 20 px up is 45 degrees clockwise from the top, or 12.5 %. The next two
        // pixels lie at 135 degrees (37.5 %) and 315 degrees (87.5 %).
        QTest::newRow("conic first quarter top right") << conic << QPoint(120, 30) << red;
        QTest::newRow("conic second quarter bottom right") << conic << QPoint(120, 70) << green;
        QTest::newRow("conic rest on the left") << conic << QPoint(80, 30) << blue;
        // The pixel lies at 135 degrees. Less the 90 of the start this is 45 degrees, or 12.5 %,
        // within the red part.
        QTest::newRow("conic from 90deg starts at 3 o'clock")
            << "conic-gradient(from 90deg, #ff0000 0% 25%, #0000ff 25%)" << QPoint(120, 70) << red;
        QTest::newRow("conic from 90deg, top right is last")
            << "conic-gradient(from 90deg, #ff0000 0% 25%, #0000ff 25%)" << QPoint(120, 30) << blue;
    }
    void brushPixels()
    {
        QFETCH(QString, text);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        // One size serves for parsing and for painting, because the parsed geometry is relative to
        // the box it was worked out for.
        const QSize size(200, 100);
        const auto g = parseCssGradient(text, QSizeF(size));
        QVERIFY(g);
        const QRgb pixel = paint(*g, size).pixel(at);
        QVERIFY2(near(pixel, expected), qPrintable(QColor(pixel).name()));
    }

    // The fields are offset x, offset y, blur, spread and colour, divided by blanks. In rows that
    // are not valid the later columns are mere fillers.
    void boxShadow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<double>("blur");
        QTest::addColumn<double>("spread");
        QTest::addColumn<QString>("color");
        QTest::newRow("hex with alpha last")
            << "2px 4px 6px 0px #00000080" << true << QPointF(2, 4) << 6.0 << 0.0 << "#80000000";
        QTest::newRow("four fields") << "2px 2px 4px #000" << false << QPointF() << 0.0 << 0.0 << "";
        QTest::newRow("none") << "None" << false << QPointF() << 0.0 << 0.0 << "";
        QTest::newRow("unreadable numbers count 0")
            << "a b 3 1px ff0000" << true << QPointF(0, 0) << 3.0 << 1.0 << "#ffff0000";
        // The leading blank makes an empty first field that counts 0, so 1 becomes the y offset, 2
        // the blur and 3 the spread. #ffffff is then the colour, and the last word does not change
        // it.
        QTest::newRow("a leading blank shifts every field")
            << " 1 2 3 #ffffff 00ff00" << true << QPointF(0, 1) << 2.0 << 3.0 << "#ffffffff";
        // Colours HexColor cannot read are read as CSS instead of breaking the design.
        QTest::newRow("three-digit hex read as CSS")
            << "0 0 4px 0 #000" << true << QPointF(0, 0) << 4.0 << 0.0 << "#ff000000";
        QTest::newRow("rgba read as CSS")
            << "0 0 4px 0 rgba(0,0,0,0.5)" << true << QPointF(0, 0) << 4.0 << 0.0 << "#80000000";
        // The colour itself holds blanks, so it spreads over several fields. The fifth field alone
        // would be "rgba(0,", which is no colour.
        QTest::newRow("rgba with blanks read as CSS")
            << "0 0 4px 0 rgba(0, 0, 0, 0.5)" << true << QPointF(0, 0) << 4.0 << 0.0 << "#80000000";
        QTest::newRow("transparent read as CSS")
            << "1 1 1 1 transparent" << true << QPointF(1, 1) << 1.0 << 1.0 << "#00000000";
        // The numbers are fine, but without a readable colour the whole shadow is dropped.
        QTest::newRow("named colour: no shadow") << "1 1 1 1 red" << false << QPointF() << 0.0 << 0.0 << "";
    }
    void boxShadow()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto shadow = parseBoxShadow(text);
        QCOMPARE(bool(shadow), valid);
        // There is no shadow to look into in these rows.
        if (!valid)
            return;
        QFETCH(QPointF, offset);
        QFETCH(double, blur);
        QFETCH(double, spread);
        QFETCH(QString, color);
        QCOMPARE(shadow->offset, offset);
        QCOMPARE(shadow->blurRadius, blur);
        QCOMPARE(shadow->spreadRadius, spread);
        QCOMPARE(shadow->color.name(QColor::HexArgb), color);
    }

    // An empty colour means that a gradient is expected; otherwise the column names the plain
    // colour that takes its place.
    void backgrounds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("hasGradient");
        QTest::addColumn<QString>("color"); // the screen decoration's colour when there is no gradient
        QTest::newRow("gradient mode, any case")
            << json("{'backgroundMode':'Gradient','backgroundGradientCSS':'linear-gradient(#000, #fff)'}") << true
            << "";
        QTest::newRow("blank gradient text")
            << json("{'backgroundMode':'gradient','backgroundGradientCSS':'  ','backgroundColor':'#00f'}") << false
            << "#ff0000ff";
        QTest::newRow("gradient text without gradient mode")
            << json("{'backgroundMode':'color','backgroundGradientCSS':'linear-gradient(#000, #fff)'}") << false
            << "#ffffffff";
        // hasGradientBackground is true here although no gradient comes out: it answers whether
        // one is asked for, not whether its text can be read. The named colours make the text
        // unreadable, so the background colour is used.
        QTest::newRow("gradient that does not read falls to the colour")
            << json("{'backgroundMode':'gradient','backgroundGradientCSS':'linear-gradient(red, blue)',"
                    "'backgroundColor':'rgba(0,0,0,0.5)'}")
            << true << "#80000000";
        QTest::newRow("unreadable colour is white") << json("{'backgroundColor':'red'}") << false << "#ffffffff";
        // A JSON value of another type must be answered with the defaults and not with an
        // exception.
        QTest::newRow("not a map") << json("['gradient']") << false << "#ffffffff";
        QTest::newRow("mode missing") << json("{'backgroundGradientCSS':'linear-gradient(#000, #fff)'}") << false
                                      << "#ffffffff";
    }
    void backgrounds()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, hasGradient);
        QFETCH(QString, color);
        const Json value = Json::parse(data.toStdString());
        QCOMPARE(hasGradientBackground(value), hasGradient);
        const BackgroundDecoration decoration = screenBackgroundDecoration(value, QSizeF(100, 100));
        QCOMPARE(bool(decoration.gradient), color.isEmpty());
        // The element's gradient must be present in exactly the rows where the screen's is.
        QCOMPARE(bool(buildElementGradient(value, QSizeF(100, 100))), color.isEmpty());
        if (!color.isEmpty())
            QCOMPARE(decoration.color.name(QColor::HexArgb), color);
    }
};

// An application object without a GUI is enough, since filling an image with a brush needs neither
// a window nor fonts.
QTEST_GUILESS_MAIN(TestCssColors)
#include "tst_csscolors.moc"
