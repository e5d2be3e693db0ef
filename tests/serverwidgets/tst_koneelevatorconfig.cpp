// The lift display's settings, colours, arrows and the reading of the controller's XML file.
#include <QImage>
#include <QPainter>
#include <QTest>

#include "serverwidgets/koneelevatorconfig.h"
#include "serverwidgets/konearrowpainter.h"

using Json = nlohmann::ordered_json;

// Most tests here are pairs: a _data function fills a table of rows and the function of the same
// name runs once for each, fetching its columns by name. Settings go in as raw JSON and come out
// of fromRaw as a config with defaults filled in, which validate then judges. The XML tests follow
// a document from text to tree, from tree to the value at a dotted path, and from there to a whole
// reading or a thrown error. Colours, direction matching and the arrow's pixels are tested apart
// from that. Json is made a metatype because table columns are stored as QVariant.
Q_DECLARE_METATYPE(Json)

namespace {

// Upper-case UP is deliberate: readings() sets the up value to "up", so these rows also show that
// the match ignores case.
const char *const kLift = "<KONE><Lift><Floor>7</Floor><Dir>UP</Dir></Lift></KONE>";

// Builds a config without going through fromRaw. The two paths are still collapsed, while the up
// and down values go in exactly as given. Leaving out the last three arguments gives a config with
// no direction at all.
KoneElevatorConfig withPaths(const QString &floor, const QString &direction = {}, const QString &up = {},
                             const QString &down = {})
{
    KoneElevatorConfig config;
    config.floorPath = collapseKonePath(floor);
    config.directionPath = collapseKonePath(direction);
    config.upValue = up;
    config.downValue = down;
    return config;
}

} // namespace

class TestKoneElevatorConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numbersAreClampedAndDefaulted_data()
    {
        QTest::addColumn<Json>("port");
        QTest::addColumn<int>("expected");
        QTest::newRow("text 2222") << Json("2222") << 2222;
        QTest::newRow("0 is pulled to 1") << Json(0) << 1;
        QTest::newRow("70000 is pulled to 65535") << Json(70000) << 65535;
        // Text that is no number gives the default 22 and is not clamped to 1, the nearest bound
        // of the range 1 to 65535.
        QTest::newRow("not a number") << Json("abc") << 22;
        QTest::newRow("empty text") << Json("") << 22;
        QTest::newRow("missing") << Json() << 22;
        QTest::newRow("22.5 rounds up") << Json(22.5) << 23;
        // "Infinity" is a trap for number parsers that accept it: clamping it would give 65535,
        // but the default 22 is expected.
        QTest::newRow("infinite text") << Json("Infinity") << 22;
    }
    void numbersAreClampedAndDefaulted()
    {
        QFETCH(Json, port);
        QFETCH(int, expected);
        Json ssh = Json::object();
        // The null row stands for a missing port, so the key is left out altogether and fromRaw
        // sees an empty ssh group.
        if (!port.is_null())
            ssh["port"] = port;
        QCOMPARE(KoneElevatorConfig::fromRaw(Json{{"ssh", ssh}}).port, expected);
    }

    // Groups as JSON texts, every default, and the rules that are easy to get backwards.
    void readsEveryField()
    {
        // The ssh group is itself a JSON text inside the object, with blanks around its values to
        // show which fields are trimmed.
        const Json raw = Json{{"ssh", R"({"host":" lift.local ","port":"2200","username":" u ","password":" p ",
                                         "remoteBasePath":" /data/ "})"},
                              {"mapping",
                               {{"floorPath", "KONE.Car[2].0.Floor"},
                                {"direction", {{"path", "KONE.Dir"}, {"upValue", " U "}, {"downValue", 5}}}}},
                              {"layout", {{"arrowPosition", "right"}}},
                              {"arrow", {{"shape", "Chevron"}, {"size", 3}, {"color", "#fff"}}},
                              {"number", {{"size", 150}}},
                              {"background", {{"transparent", "false"}, {"color", "#000"}}}};
        // The whole object is dumped to text as well, so fromRaw has to parse twice: first the
        // outer text, then the ssh text inside it.
        const KoneElevatorConfig config = KoneElevatorConfig::fromRaw(Json(raw.dump()));
        QCOMPARE(config.host, QStringLiteral("lift.local"));
        QCOMPARE(config.port, 2200);
        // User name and password keep their blanks, since these may belong to the credentials;
        // host and remote path are trimmed.
        QCOMPARE(config.username, QStringLiteral(" u "));
        QCOMPARE(config.password, QStringLiteral(" p "));
        QCOMPARE(config.remoteBasePath, QStringLiteral("/data/"));
        // Both kinds of index disappear from the path: the bracketed [2] and the bare number 0
        // between two dots.
        QCOMPARE(config.floorPath, QStringLiteral("KONE.Car.Floor"));
        QCOMPARE(config.directionPath, QStringLiteral("KONE.Dir"));
        QCOMPARE(config.upValue, QStringLiteral("U"));
        // The down value was the number 5 in the JSON and arrives as text, ready to be compared
        // with text from the XML.
        QCOMPARE(config.downValue, QStringLiteral("5"));
        QVERIFY(config.arrowOnRight);
        // Shape names are case-sensitive: "Chevron" is not a known one and falls back to "normal".
        QCOMPARE(config.arrowShape, QStringLiteral("normal"));
        // Size 3 is raised to the lower bound 5; further down, 150 is lowered to the upper bound
        // 100.
        QCOMPARE(config.arrowSize, 5.0);
        QCOMPARE(config.arrowColor, QStringLiteral("#fff"));
        QCOMPARE(config.numberSize, 100.0);
        QCOMPARE(config.numberColor, QStringLiteral("#0C0C21"));
        // The text "false" does not count as false, so the background stays transparent. The
        // boolean false is needed to make it opaque, as the checks on 0 and false below confirm.
        QVERIFY(config.backgroundTransparent);
        // The key joins host, port, user name, password and remote path after trimming and
        // clamping, so two raw configs that differ just in blanks around the host get the same
        // key. It holds the password in plain text and must not be logged.
        QCOMPARE(config.connectionKey(), QStringLiteral("lift.local|2200| u | p |/data/"));

        // Text that doesn't parse is no exception: it yields a config made of defaults, which
        // validate can then report as not configured.
        const KoneElevatorConfig empty = KoneElevatorConfig::fromRaw(Json("not json"));
        QCOMPARE(empty.port, 22);
        QCOMPARE(empty.arrowSize, 60.0);
        QCOMPARE(empty.numberSize, 70.0);
        QVERIFY(!empty.arrowOnRight);
        QVERIFY(KoneElevatorConfig::fromRaw(Json{{"background", {{"transparent", 0}}}}).backgroundTransparent);
        QVERIFY(!KoneElevatorConfig::fromRaw(Json{{"background", {{"transparent", false}}}}).backgroundTransparent);
        QCOMPARE(KoneElevatorConfig::fromRaw(Json{{"arrow", {{"size", "x"}}}}).arrowSize, 60.0);
        QCOMPARE(KoneElevatorConfig::fromRaw(Json{{"arrow", {{"shape", "doubleChevron"}}}}).arrowShape,
                 QStringLiteral("doubleChevron"));
    }

    void validation_data()
    {
        QTest::addColumn<Json>("raw");
        QTest::addColumn<QString>("message");
        // The smallest config that passes. The other rows are copies of it with one thing changed,
        // so each message can be traced to that change.
        const Json full = {{"ssh", {{"host", "h"}, {"username", "u"}, {"remoteBasePath", "/x"}}},
                           {"mapping", {{"floorPath", "A.B"}}}};
        QTest::newRow("all missing") << Json::object() << "Missing SSH host, SSH username, remote path, floor path.";
        Json partial = full;
        partial["ssh"].erase("host");
        // The key is present but holds just blanks. Trimming leaves nothing, so the path is listed
        // as missing next to the erased host.
        partial["ssh"]["remoteBasePath"] = "  ";
        QTest::newRow("blank path counts as missing") << partial << "Missing SSH host, remote path.";
        Json upOnly = full;
        upOnly["mapping"]["direction"] = {{"upValue", "U"}};
        QTest::newRow("up value without direction path")
            << upOnly << "Up/down values are set but the direction path is missing.";
        // An empty message column means that no error is expected; the password is left out here
        // and validate accepts that.
        QTest::newRow("usable without a password") << full << QString();
    }
    void validation()
    {
        QFETCH(Json, raw);
        QFETCH(QString, message);
        const std::optional<KoneElevatorError> error = KoneElevatorConfig::fromRaw(raw).validate();
        // Checked first, so that a missing error fails here instead of passing silently by the
        // block below.
        QCOMPARE(error.has_value(), !message.isEmpty());
        if (error) {
            QCOMPARE(error->kind, KoneErrorKind::config);
            QCOMPARE(error->title, QStringLiteral("Widget not configured"));
            QCOMPARE(error->message, message);
        }
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        // The colour returned for text that can't be read, the same #0C0C21 that the number uses
        // by default.
        const QColor fallback(0x0C, 0x0C, 0x21);
        QTest::newRow("three digits doubled, opaque") << "#abc" << QColor(0xAA, 0xBB, 0xCC, 0xFF);
        // Alpha is the last pair, as in CSS. QColor's own eight-digit names put alpha first, so
        // handing this text to QColor would give another colour.
        QTest::newRow("alpha last") << "#11223380" << QColor(0x11, 0x22, 0x33, 0x80);
        QTest::newRow("six digits, trimmed, upper case") << "  #A0B0C0 " << QColor(0xA0, 0xB0, 0xC0);
        QTest::newRow("four digits") << "#abcd" << fallback;
        QTest::newRow("not hexadecimal") << "#12345g" << fallback;
        // After the # come eight characters, a valid length, and Qt's hexadecimal conversion
        // accepts a 0x prefix. Each character therefore has to be checked as a digit.
        QTest::newRow("a prefix is no digit") << "#0x123456" << fallback;
        QTest::newRow("transparent") << "Transparent" << QColor(0, 0, 0, 0);
        QColor half(255, 0, 13);
        half.setAlphaF(0.5f);
        // 300 is cut to 255, -5 is raised to 0 and 12.6 is rounded to 13. The expected alpha is
        // set with setAlphaF, so 0.5 goes through Qt's own conversion.
        QTest::newRow("rgba clamped and rounded") << "rgba(300, -5, 12.6, 0.5)" << half;
        QTest::newRow("rgb with two pieces") << "rgb(1, 2)" << fallback;
        // One bad channel becomes 0 and the rest is kept, whereas a wrong number of pieces, as in
        // the row above, rejects the whole colour.
        QTest::newRow("unparsable channel is 0, missing alpha opaque") << "rgb(x, 2, 3)" << QColor(0, 2, 3);
        QTest::newRow("anything else") << "red" << fallback;
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        QCOMPARE(parseKoneColor(text).rgba(), expected.rgba());
    }

    void paths_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain path") << kLift << "KONE.Lift.Floor"
                                    << "7" << QString();
        // Paths start at the root element's name. The reason is a sentence fragment without
        // subject or full stop, which readKoneElevator completes into a message.
        QTest::newRow("without the root")
            << kLift << "Lift.Floor" << QString() << "is not in the XML (root is \"KONE\")";
        QTest::newRow("missing piece") << kLift << "KONE.Car.Floor" << QString()
                                       << "is not in the XML (\"Car\" not found under \"KONE\")";
        const QString two = "<KONE><Lift><Floor>1</Floor></Lift><Lift><Floor>2</Floor></Lift></KONE>";
        // Lift occurs twice and the path says [1], yet the value is that of the first Lift:
        // repeated elements are resolved to their first, whatever the index.
        QTest::newRow("indices never select") << two << "KONE.Lift[1].Floor"
                                              << "1" << QString();
        const QString attr = "<KONE><Floor unit=\"m\"> 12 </Floor><Car><Floor>3</Floor></Car></KONE>";
        QTest::newRow("text beside an attribute") << attr << "KONE.Floor"
                                                  << "12" << QString();
        QTest::newRow("attribute") << attr << "KONE.Floor.@unit"
                                   << "m" << QString();
        QTest::newRow("a group") << attr << "KONE.Car" << QString() << "points to a group of elements, not a value";
        // Value and reason are both empty: the element exists but holds nothing. Comparing the
        // reason is what tells this from a missing element, whose value is empty too.
        QTest::newRow("empty element") << "<KONE><Floor/></KONE>"
                                       << "KONE.Floor" << QString() << QString();
        QTest::newRow("prefixed names as written") << "<k:KONE xmlns:k=\"urn:x\"><k:Floor>4</k:Floor></k:KONE>"
                                                   << "k:KONE.k:Floor"
                                                   << "4" << QString();
        QTest::newRow("empty path") << kLift << "" << QString() << "is empty";
    }
    void paths()
    {
        QFETCH(QString, xml);
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const Json tree = koneXmlToTree(xml);
        QCOMPARE(readKoneValue(tree, path), value);
        // No reason (nullopt) is turned into an empty text, so one column covers both the found
        // and the missing paths.
        QCOMPARE(koneMissingPathReason(tree, path).value_or(QString()), reason);
    }

    void treeShape()
    {
        // Attributes get an @ before their name, repeated elements become one array in document
        // order, and the stray text "between" is dropped because R has child elements. The blanks
        // around the document do no harm.
        const Json tree = koneXmlToTree("  <R a=\"1\"><C>x</C>between<C>y</C><C>z</C><D b=\"2\"/></R>  ");
        QCOMPARE(QString::fromStdString(tree.dump()),
                 QStringLiteral(R"({"R":{"@a":"1","C":["x","y","z"],"D":{"@b":"2"}}})"));
    }

    void readings_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("floorPath");
        QTest::addColumn<QString>("directionPath");
        QTest::addColumn<QString>("floor");
        QTest::addColumn<KoneDirection>("direction");
        QTest::addColumn<QString>("warning");
        QTest::newRow("floor and up") << kLift << "KONE.Lift.Floor"
                                      << "KONE.Lift.Dir"
                                      << "7" << KoneDirection::up << QString();
        // Without a direction path there is nothing to look up, so the direction is none and no
        // warning is given.
        QTest::newRow("no direction path") << kLift << "KONE.Lift.Floor"
                                           << ""
                                           << "7" << KoneDirection::none << QString();
        // A missing direction does not cost the floor: 7 is still delivered and the problem
        // travels beside it as a warning. A missing floor path, in contrast, throws.
        QTest::newRow("direction missing is a warning")
            << kLift << "KONE.Lift.Floor"
            << "KONE.Lift.Way"
            << "7" << KoneDirection::none
            << "Direction path \"KONE.Lift.Way\" is not in the XML (\"Way\" not found under \"KONE.Lift\").";
    }
    void readings()
    {
        QFETCH(QString, xml);
        QFETCH(QString, floorPath);
        QFETCH(QString, directionPath);
        QFETCH(QString, floor);
        QFETCH(KoneDirection, direction);
        QFETCH(QString, warning);
        // The down value "dn" matches nothing in the sample, so up can come from nothing but the
        // UP in the file.
        const KoneReading reading =
            readKoneElevator(xml, withPaths(floorPath, directionPath, QStringLiteral("up"), QStringLiteral("dn")),
                             QStringLiteral("/x.xml"));
        QCOMPARE(reading.floor, floor);
        QCOMPARE(reading.direction, direction);
        QCOMPARE(reading.warning.value_or(QString()), warning);
    }

    void readingErrors_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<KoneErrorKind>("kind");
        // Just the beginning is compared, because what follows in the malformed cases is the XML
        // parser's own wording.
        QTest::addColumn<QString>("start");
        QTest::newRow("unclosed element")
            << "<KONE><Lift></KONE>" << KoneErrorKind::malformedXml << "/d/a.xml is not valid XML: ";
        QTest::newRow("empty file") << "  " << KoneErrorKind::malformedXml << "/d/a.xml is not valid XML: ";
        QTest::newRow("floor path missing")
            << "<KONE/>" << KoneErrorKind::pathNotFound
            << "Floor path \"KONE.Lift.Floor\" is not in the XML (\"Lift\" not found under \"KONE\").";
    }
    void readingErrors()
    {
        QFETCH(QString, xml);
        QFETCH(KoneErrorKind, kind);
        QFETCH(QString, start);
        try {
            readKoneElevator(xml, withPaths(QStringLiteral("KONE.Lift.Floor")), QStringLiteral("/d/a.xml"));
            // Reached when nothing was thrown; without it a reader that accepts bad input would
            // pass.
            QFAIL("no error");
        } catch (const KoneElevatorError &error) {
            QCOMPARE(error.kind, kind);
            QVERIFY2(error.message.startsWith(start), qPrintable(error.message));
            QVERIFY(error.message.endsWith(QLatin1Char('.')));
            // Blank input has no useful position, so line and column are asked for when there is
            // some text to point into.
            if (kind == KoneErrorKind::malformedXml && !xml.trimmed().isEmpty())
                QVERIFY2(error.message.contains(QLatin1String(" (line 1, column ")), qPrintable(error.message));
        }
    }

    // Outside text nested without end must not run the reader out of stack.
    void deepNestingIsMalformed()
    {
        // The text is 300,000 characters of opening tags, none of them closed. A reader that
        // recursed once per level could exhaust the stack and end the whole test program, so what
        // counts is that an ordinary KoneElevatorError arrives.
        QString xml;
        for (int i = 0; i < 100000; ++i)
            xml += QStringLiteral("<a>");
        QVERIFY_THROWS_EXCEPTION(KoneElevatorError,
                                 readKoneElevator(xml, withPaths(QStringLiteral("a")), QStringLiteral("f")));
    }

    void directions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::addColumn<KoneDirection>("expected");
        QTest::newRow("case and blanks") << "  up "
                                         << "Up"
                                         << "Down" << KoneDirection::up;
        // Up is compared before down, so a value that matches both counts as up.
        QTest::newRow("same text for both is up") << "x"
                                                  << "X"
                                                  << "x" << KoneDirection::up;
        QTest::newRow("down") << "DOWN"
                              << "up"
                              << "down" << KoneDirection::down;
        QTest::newRow("no down value") << "down"
                                       << "up"
                                       << "" << KoneDirection::none;
        QTest::newRow("neither") << "stop"
                                 << "up"
                                 << "down" << KoneDirection::none;
        // Value and up value are both empty and would be equal by plain comparison. An unset up
        // value must not turn an empty element into an arrow.
        QTest::newRow("empty up value never matches") << ""
                                                      << ""
                                                      << "d" << KoneDirection::none;
    }
    void directions()
    {
        QFETCH(QString, value);
        QFETCH(QString, up);
        QFETCH(QString, down);
        QFETCH(KoneDirection, expected);
        QCOMPARE(resolveKoneDirection(value, up, down), expected);
    }

    // The arrow fills its box pointing up, turned about the centre when it points down; the circle's arrow
    // is a hole in the disc.
    void arrowPixels_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("down");
        // Points are given in a box of 100 by 100 units and doubled when the 200-pixel image is
        // read.
        QTest::addColumn<QPoint>("inked");
        QTest::addColumn<QPoint>("clear");
        QTest::newRow("triangle up") << "triangle" << false << QPoint(20, 80) << QPoint(20, 20);
        // Turning by half a circle moves the wide base to the top, so the two points of the row
        // above swap roles.
        QTest::newRow("triangle down") << "triangle" << true << QPoint(20, 20) << QPoint(20, 80);
        QTest::newRow("circle: disc around, arrow cut out") << "circle" << false << QPoint(50, 90) << QPoint(50, 60);
        // The painter compares names exactly as the config does: capital "Chevron" draws the
        // normal arrow, which is narrower than the triangle at the same height, so (15, 80) stays
        // clear.
        QTest::newRow("unknown name draws normal") << "Chevron" << false << QPoint(50, 80) << QPoint(15, 80);
        QTest::newRow("chevron is stroked") << "chevron" << false << QPoint(50, 36) << QPoint(50, 60);
    }
    void arrowPixels()
    {
        QFETCH(QString, shape);
        QFETCH(bool, down);
        QFETCH(QPoint, inked);
        QFETCH(QPoint, clear);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before the alpha of unpainted
        // pixels can mean anything.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const KoneArrowPainter arrow{shape, QColor(0xFF, 0, 0), down};
        arrow.paint(&painter, QSizeF(200, 200));
        painter.end();
        QCOMPARE(image.pixelColor(inked * 2).red(), 255);
        QCOMPARE(image.pixelColor(clear * 2).alpha(), 0);
        // A change of direction alone must trigger a repaint, and equal values must not.
        QVERIFY(arrow.shouldRepaint({shape, QColor(0xFF, 0, 0), !down}));
        QVERIFY(!arrow.shouldRepaint({shape, QColor(0xFF, 0, 0), down}));
    }

    void errorTexts()
    {
        const KoneElevatorError error(KoneErrorKind::timeout, QStringLiteral("Timed out"), QStringLiteral("m."));
        QCOMPARE(error.text(), QStringLiteral("Timed out: m."));
        QCOMPARE(koneErrorKindText(KoneErrorKind::permissionDenied), QStringLiteral("KoneErrorKind.permissionDenied"));
        QCOMPARE(koneDirectionText(KoneDirection::down), QStringLiteral("KoneDirection.down"));
        // Title and message are the same on both sides, so the kind alone makes the two errors
        // unequal.
        QVERIFY(!(error == KoneElevatorError(KoneErrorKind::other, error.title, error.message)));
    }
};

// No application object is created; none of these tests needs an event loop. The .moc include
// after it is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestKoneElevatorConfig)
#include "tst_koneelevatorconfig.moc"
