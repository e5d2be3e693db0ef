/*
 * Checks how an SVG text with Gaussian blur filters is cut into plain and blurred layers and
 * painted as one picture. Most tests build a small SVG with svgOf, then inspect the layers from
 * SvgBlurPlan::tryBuild or read single pixels of what BlurAwareSvg::load and paint produce. The
 * cache of plans and the log are shared by the whole process, so init and cleanup reset them
 * around each test, and a console sink gathers log lines in m_console. The last tests call
 * renderSvgImage directly to see which references and declarations it refuses.
 */
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QTcpServer>

#include "base/logservice.h"
#include "media/blurawaresvg.h"
#include "media/svgdocument.h"
#include "media/svgrender.h"

namespace {

// Puts rootAttributes verbatim into the svg start tag. An argument replaces the default 100 by 100
// size and adds nothing to it, so a caller passing only a viewBox gets a root without width and
// height.
QString svgOf(const QString &body, const QString &rootAttributes = QStringLiteral("width=\"100\" height=\"100\""))
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") +
           rootAttributes + QStringLiteral(">") + body + QStringLiteral("</svg>");
}

// Defines filter b with deviation 4. Rows that use it refer to url(#b) and expect a sigma of 4.
const QString kBlur = QStringLiteral("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"4\"/></filter></defs>");

// Writes one letter per layer in plan order, so a text such as "pbp" checks the number, order and
// kind of the layers in a single comparison.
QString kinds(const SvgBlurPlan &plan)
{
    QString out;
    for (const SvgBlurLayer &layer : plan.layers)
        out += layer.kind == SvgBlurLayer::Kind::plain ? u'p' : u'b';
    return out;
}

// 0 means nothing was drawn at the pixel, 255 that it is fully covered; values between come from
// soft edges.
int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Encodes an opaque red square in memory, so the same bytes can serve as a file on disk and as a
// data: URI.
QByteArray redPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A null image has no pixels and would pass, so callers must check isNull first.
bool allTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

// The layer plan cut from SVG texts, the cache of plans, the composed pictures and the renderer's fences.
class TestBlurAwareSvg : public QObject {
    Q_OBJECT

    QByteArray m_console;

private slots:
    // Each test has to start with an empty cache: a text cached by an earlier test would come back
    // without its log line, and the tests that count those lines would fail.
    void init()
    {
        LogService::resetForTests();
        m_console.clear();
        LogService::setConsoleSinkForTests([this](const QByteArray &line) { m_console += line; });
        BlurAwareSvg::clearCache();
    }
    void cleanup()
    {
        // The sink from init captures this. Replacing it with one that does nothing keeps the log
        // from calling into the test object after it is gone.
        LogService::setConsoleSinkForTests([](const QByteArray &) {});
        BlurAwareSvg::clearCache();
    }

    // Only the row with both a blur element and a filter reference expects true. kBlur itself
    // contains a filter element, so the second row shows that defining a filter is not enough
    // without an attribute that refers to it.
    void compositingIsAskedOnlyWithBothWords_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<bool>("needed");
        QTest::newRow("blur and a filter reference") << svgOf(kBlur + "<rect filter=\"url(#b)\"/>") << true;
        QTest::newRow("blur defined but never referenced") << svgOf(kBlur + "<rect/>") << false;
        QTest::newRow("reference without a blur") << svgOf("<rect filter=\"url(#x)\"/>") << false;
        // The filter reference is present here, so only the lower-case spelling of the blur
        // element can make the answer false.
        QTest::newRow("names are case-sensitive") << svgOf("<fegaussianblur/><rect filter=\"url(#x)\"/>") << false;
    }
    void compositingIsAskedOnlyWithBothWords()
    {
        QFETCH(QString, svg);
        QFETCH(bool, needed);
        QCOMPARE(BlurAwareSvg::mayNeedCompositing(svg), needed);
    }

    // The layers column holds the text that kinds returns, and sigmas lists only the deviations of
    // the blur layers, in order. An empty text with an empty list stands for no plan at all.
    void layersFollowTheDocument_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<QString>("layers");
        QTest::addColumn<QList<double>>("sigmas");
        const QString rect = QStringLiteral("<rect width=\"5\" height=\"5\"/>");
        const QString blurred = QStringLiteral("<circle r=\"5\" filter=\"url(#b)\"/>");
        QTest::newRow("plain, blurred, plain, blurred, plain")
            << svgOf(kBlur + rect + blurred + rect + blurred + rect) << "pbpbp" << QList<double>{4, 4};
        // The filter is defined after the element that uses it, so filters must be known from the
        // whole document before the layers are cut.
        QTest::newRow("blurred first element: no leading plain layer")
            << svgOf(blurred + rect + kBlur) << "bp" << QList<double>{4};
        QTest::newRow("blurred last element: no trailing plain layer")
            << svgOf(kBlur + rect + blurred) << "pb" << QList<double>{4};
        // The inner circle names filter c with deviation 9, yet a single blur layer with 4 is
        // expected: the group is cut out as a whole and its children start no layers of their own.
        QTest::newRow("a blurred child of a blurred group is blurred by the group")
            << svgOf(kBlur + "<filter id=\"c\"><feGaussianBlur stdDeviation=\"9\"/></filter>"
                             "<g filter=\"url(#b)\"><circle r=\"3\" filter=\"url(#c)\"/></g>")
            << "pb" << QList<double>{4};
        // The leading p appears although only definitions stand before the blurred rect. The row
        // above that begins with the blurred element has no such layer.
        QTest::newRow("blanks inside the reference")
            << svgOf(kBlur + "<rect filter=\"url( #b )\"/>") << "pb" << QList<double>{4};
        QTest::newRow("further filter functions after the reference")
            << svgOf(kBlur + "<rect filter=\"url(#b) saturate(2)\"/>") << "pb" << QList<double>{4};
        QTest::newRow("two deviations apart by a blank: the first")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\" 3  7 \"/></filter></defs>"
                     "<rect filter=\"url(#b)\"/>")
            << "pb" << QList<double>{3};
        QTest::newRow("two deviations apart by a comma: the first")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"2.5,7\"/></filter></defs>"
                     "<rect filter=\"url(#b)\"/>")
            << "pb" << QList<double>{2.5};
        // Deviations of several blurs are not added or combined: 2 followed by 6 gives 6.
        QTest::newRow("the last blur of a filter counts")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"2\"/><feGaussianBlur "
                     "stdDeviation=\"6\"/></filter></defs><rect filter=\"url(#b)\"/>")
            << "pb" << QList<double>{6};
        // kBlur defines b with 4 and the second filter defines b again with 8, so the reference
        // resolves to 8.
        QTest::newRow("a later filter of the same id replaces the earlier")
            << svgOf(kBlur + "<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"8\"/></filter></defs>" + blurred)
            << "pb" << QList<double>{8};
        QTest::newRow("deviation 0: no plan")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"0\"/></filter></defs>" + blurred) << ""
            << QList<double>{};
        // A second primitive makes the filter more than a plain blur, which the layers cannot
        // express, so the text gets no plan instead of a wrong one.
        QTest::newRow("drop shadow (offset): no plan")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"3\"/><feOffset dx=\"2\"/></filter></defs>" +
                     blurred)
            << "" << QList<double>{};
        QTest::newRow("blur of the alpha: no plan")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"3\"/></filter></defs>" +
                     blurred)
            << "" << QList<double>{};
        QTest::newRow("a filter without an id: no plan")
            << svgOf("<defs><filter><feGaussianBlur stdDeviation=\"3\"/></filter></defs>" + blurred) << ""
            << QList<double>{};
        QTest::newRow("a reference to an unknown filter: no plan")
            << svgOf(kBlur + "<rect filter=\"url(#other)\"/>") << "" << QList<double>{};
        // The blurred circle exists only inside the symbol, so no layer is cut and the whole text
        // remains plain.
        QTest::newRow("blurred element inside a symbol stays plain")
            << svgOf(kBlur + "<symbol id=\"s\">" + blurred + "</symbol><use href=\"#s\"/>") << "" << QList<double>{};
        QTest::newRow("the root's own filter is not blurred")
            << svgOf(kBlur + rect, "width=\"10\" height=\"10\" filter=\"url(#b)\"") << "" << QList<double>{};
    }
    // Tells a text without a plan from a broken one: both give no value, but here the error must
    // stay empty. QString() matches the empty text of the rows because null and empty strings
    // compare equal.
    void layersFollowTheDocument()
    {
        QFETCH(QString, svg);
        QFETCH(QString, layers);
        QFETCH(QList<double>, sigmas);
        QString error;
        const auto plan = SvgBlurPlan::tryBuild(svg, &error);
        QCOMPARE(error, QString());
        QCOMPARE(plan ? kinds(*plan) : QString(), layers);
        QList<double> found;
        if (plan)
            for (const SvgBlurLayer &layer : plan->layers)
                if (layer.kind == SvgBlurLayer::Kind::blur)
                    found << layer.sigma;
        QCOMPARE(found, sigmas);
    }

    // errorPart needs to appear somewhere in the error. An empty part is contained in any text, so
    // the malformed row only demands that there is some error.
    void brokenTextsFailWithTheirError_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("malformed XML") << QStringLiteral("<svg><feGaussianBlur filter=\"x\"></svg>") << "";
        QTest::newRow("a deviation that is no number")
            << svgOf("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"lots\"/></filter></defs>"
                     "<rect filter=\"url(#b)\"/>")
            << "lots";
        // This text has neither a blur nor a filter reference, yet load has to log a fallback for
        // it, so load may not quietly pass over texts for lack of those two words.
        QTest::newRow("entity declarations")
            << QStringLiteral("<!DOCTYPE svg [<!ENTITY a \"aaaa\">]>") + svgOf("&a;") << "entity";
    }
    void brokenTextsFailWithTheirError()
    {
        QFETCH(QString, svg);
        QFETCH(QString, errorPart);
        QString error;
        QVERIFY(!SvgBlurPlan::tryBuild(svg, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // The view then draws the text plainly, after one log line.
        QVERIFY(!BlurAwareSvg::load(svg));
        // The second load of the same text finds the stored failure, returns null again and logs
        // nothing, which is why one log line is expected after two calls.
        QVERIFY(BlurAwareSvg::load(svg) == nullptr);
        QCOMPARE(m_console.count("BlurAwareSvg: falling back to plain SVG: "), 1);
    }

    // A blur that cannot be used is an ordinary outcome, not an error: load returns null as for a
    // broken text, but without the fallback line.
    void textsWithoutAUsableBlurLogNothing()
    {
        QVERIFY(!BlurAwareSvg::load(svgOf(
            "<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"0\"/></filter></defs><rect filter=\"url(#b)\"/>")));
        QVERIFY(m_console.isEmpty());
    }

    // The four numbers are x, y, width and height. QRectF() marks the rows whose viewBox is
    // refused as a whole; a wrong count is neither padded nor cut.
    void viewBoxNeedsFourNumbers_data()
    {
        QTest::addColumn<QString>("viewBox");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("blanks") << " 1 2  30 40 " << QRectF(1, 2, 30, 40);
        QTest::newRow("commas") << "-5,0,10,20" << QRectF(-5, 0, 10, 20);
        QTest::newRow("three numbers") << "0 0 10" << QRectF();
        QTest::newRow("five numbers") << "0 0 10 10 10" << QRectF();
        QTest::newRow("zero width") << "0 0 0 10" << QRectF();
        QTest::newRow("no number") << "0 0 ten 10" << QRectF();
    }
    void viewBoxNeedsFourNumbers()
    {
        QFETCH(QString, viewBox);
        QFETCH(QRectF, expected);
        const auto document = SvgDocument::parse(svgOf({}, "viewBox=\"" + viewBox + "\""), nullptr);
        QVERIFY(document);
        const auto found = SvgBlurPlan::parseViewBox(*document->root);
        // value_or turns a refused viewBox into the null rectangle that the rows expect.
        QCOMPARE(found.value_or(QRectF()), expected);
    }

    // The viewBox here has three numbers and is refused, so it counts as missing. The plan then
    // uses the width and height of the root: 40 by 30 gives the box 0, 0, 40, 30.
    void missingViewBoxUsesThePictureSize()
    {
        const auto plan = BlurAwareSvg::load(svgOf(kBlur + "<rect width=\"5\" height=\"5\" filter=\"url(#b)\"/>",
                                                   "width=\"40\" height=\"30\" viewBox=\"0 0 40\""));
        QVERIFY(plan);
        QCOMPARE(plan->size, QSizeF(40, 30));
        QCOMPARE(plan->viewBox, QRectF(0, 0, 40, 30));
    }

    // A blur layer carries two SVG texts: content, the picture to be blurred, and mask, the area
    // that may show. In SVG a filter acts before clipping and masking, so the clips of the blurred
    // element and its ancestors must move from content to mask; otherwise the cut edge would be
    // blurred too.
    void blurLayersSplitContentAndMask()
    {
        const QString svg = svgOf(kBlur + "<clipPath id=\"c\"><rect width=\"50\" height=\"100\"/></clipPath>"
                                          "<g id=\"outer\" opacity=\"0.5\" clip-path=\"url(#c)\" mask=\"url(#m)\">"
                                          "<circle id=\"blurred\" transform=\"translate(1 2)\" clip-path=\"url(#c)\" "
                                          "filter=\"url(#b)\" r=\"5\"/><rect id=\"after\"/></g>",
                                  "width=\"100\" height=\"100\" opacity=\"0.9\" clip-path=\"url(#c)\"");
        const auto plan = SvgBlurPlan::tryBuild(svg);
        QVERIFY(plan);
        // The rect after the circle, still inside the group, makes the last plain layer.
        QCOMPARE(kinds(*plan), QStringLiteral("pbp"));
        const SvgBlurLayer &blur = plan->layers[1];

        const auto content = SvgDocument::parse(blur.content, nullptr);
        QVERIFY(content);
        const SvgIndex contentIndex(*content);
        const SvgNode *outer = nullptr, *circle = nullptr;
        for (const SvgNode *element : contentIndex.elements) {
            const QString *id = element->attribute("id");
            QVERIFY2(!id || *id != "after", "the elements after the blurred one are pruned");
            if (id && *id == "outer")
                outer = element;
            if (id && *id == "blurred")
                circle = element;
        }
        QVERIFY(outer && circle);
        // The filter must be gone from the content as well, since the layer's sigma already stands
        // for it.
        QVERIFY(!circle->attribute("filter") && !circle->attribute("clip-path"));
        QVERIFY(!outer->attribute("clip-path") && !outer->attribute("mask"));
        // The group's opacity stays in the content and is absent from the mask below. Kept in
        // both, 0.5 would act twice and give 0.25.
        QCOMPARE(*outer->attribute("opacity"), QStringLiteral("0.5"));
        QVERIFY(content->root->attribute("clip-path")); // the root keeps its own
        // The definition has to survive the pruning because the root's own clip-path still refers
        // to it.
        QVERIFY(blur.content.contains("<clipPath id=\"c\">"));

        const auto mask = SvgDocument::parse(blur.mask, nullptr);
        QVERIFY(mask);
        const SvgIndex maskIndex(*mask);
        const SvgNode *group = nullptr;
        for (const SvgNode *element : maskIndex.elements) {
            const QString *id = element->attribute("id");
            // The circle itself does not belong in the mask; a group takes its place and is picked
            // up below as the first child of outer.
            QVERIFY(!id || *id != "blurred");
            if (id && *id == "outer") {
                QVERIFY(!element->attribute("opacity"));
                QCOMPARE(*element->attribute("clip-path"), QStringLiteral("url(#c)"));
                const auto children = element->childElements();
                group = children.empty() ? nullptr : children.front();
            }
        }
        // group is set only when outer was found with a child, so this also proves that outer is
        // in the mask.
        QVERIFY(group);
        QCOMPARE(group->name, QStringLiteral("g"));
        // The transform must come along, or the clip path would be applied in the wrong
        // coordinates. The comparison is exact, so id, filter and radius must not have been
        // copied.
        QCOMPARE(group->attributes,
                 (std::vector<std::pair<QString, QString>>{{"transform", "translate(1 2)"}, {"clip-path", "url(#c)"}}));
        QCOMPARE(group->childElements().size(), size_t(1));
        // The group's only child is filled white, leaving the clips and masks around it to decide
        // what shows.
        QCOMPARE(*group->childElements()[0]->attribute("fill"), QStringLiteral("#ffffff"));
        QCOMPARE(*mask->root->attribute("opacity"), QStringLiteral("0.9"));
    }

    // Fills the cache to its limit with one failing text and 31 good ones, i running from 1 to 31.
    // The good texts have no blur, so results without a plan take a place too.
    void cacheHoldsAtMost32Texts()
    {
        const QString failing = QStringLiteral("<svg filter= feGaussianBlur");
        QVERIFY(!BlurAwareSvg::load(failing));
        for (int i = 1; i < BlurAwareSvg::kCacheLimit; ++i)
            BlurAwareSvg::load(svgOf(QStringLiteral("<rect width=\"%1\"/>").arg(i)));
        QCOMPARE(BlurAwareSvg::cacheSize(), 32);
        // A cached failure is not tried again.
        QVERIFY(!BlurAwareSvg::load(failing));
        QCOMPARE(m_console.count("BlurAwareSvg: falling back"), 1);
        QCOMPARE(BlurAwareSvg::cacheSize(), 32);
        // A new text arriving at a full cache empties it instead of pushing out one old entry, so
        // the size goes from 32 to 1.
        BlurAwareSvg::load(svgOf("<rect width=\"33\"/>"));
        QCOMPARE(BlurAwareSvg::cacheSize(), 1);
        // The stored failure went with the rest, so the text is parsed again and a second fallback
        // line appears.
        QVERIFY(!BlurAwareSvg::load(failing));
        QCOMPARE(m_console.count("BlurAwareSvg: falling back"), 2);
    }

    // The circle's right edge lies at 50 + 20 = 70. Picture and target are both 100 by 100, so
    // pixel positions equal SVG units and x = 73 is 3 units outside, less than one deviation of 4.
    void blurredCircleSpreadsPastItsEdge()
    {
        const QString circle = QStringLiteral("<circle cx=\"50\" cy=\"50\" r=\"20\" fill=\"#ff0000\"%1/>");
        const auto plan = BlurAwareSvg::load(svgOf(kBlur + circle.arg(" filter=\"url(#b)\"")));
        QVERIFY(plan);
        QString error;
        const QImage blurred = BlurAwareSvg::paint(*plan, QSize(100, 100), SvgFit::contain, &error);
        QVERIFY2(!blurred.isNull(), qPrintable(error));
        const QImage sharp = renderSvgImage(svgOf(circle.arg("")).toUtf8(), QSize(100, 100), false, &error);
        QVERIFY2(!sharp.isNull(), qPrintable(error));

        QCOMPARE(qRed(blurred.pixel(50, 50)), 255);
        QCOMPARE(alphaAt(sharp, 50, 50), 255);
        // Just outside the edge: partly red when blurred, nothing when sharp.
        QVERIFY2(alphaAt(blurred, 73, 50) > 20 && alphaAt(blurred, 73, 50) < 200,
                 qPrintable(QString::number(alphaAt(blurred, 73, 50))));
        // Blurring may thin the red but must not bring in another colour.
        QCOMPARE(qGreen(blurred.pixel(73, 50)), 0);
        QCOMPARE(alphaAt(sharp, 73, 50), 0);
        QCOMPARE(alphaAt(sharp, 68, 50), 255);
        // Two units inside the edge the blur has already taken some cover away, while the sharp
        // picture is still opaque there.
        QVERIFY(alphaAt(blurred, 68, 50) < 250);
        // Far away: nothing.
        QCOMPARE(alphaAt(blurred, 95, 95), 0);
        // This point is 47 units from the centre, 27 past the edge and thus more than six
        // deviations away.
        QCOMPARE(alphaAt(blurred, 3, 50), 0);
    }

    // The clip ends at x = 50, through the middle of the circle. The blur must soften the circle's
    // own left edge at 30, yet leave the clip edge hard.
    void blurKeepsTheElementsClipPath()
    {
        const auto plan = BlurAwareSvg::load(
            svgOf(kBlur + "<clipPath id=\"left\"><rect width=\"50\" height=\"100\"/></clipPath>"
                          "<circle cx=\"50\" cy=\"50\" r=\"20\" fill=\"#ff0000\" clip-path=\"url(#left)\" "
                          "filter=\"url(#b)\"/>"));
        QVERIFY(plan);
        const QImage image = BlurAwareSvg::paint(*plan, QSize(100, 100), SvgFit::contain);
        QVERIFY(!image.isNull());
        QVERIFY(alphaAt(image, 40, 50) >= 250);
        QVERIFY(alphaAt(image, 27, 50) > 20); // blurred edge inside the clip
        // Only 2 units past the clip edge: had the circle been clipped before it was blurred, red
        // would spread to this pixel.
        QCOMPARE(alphaAt(image, 52, 50), 0);
        QCOMPARE(alphaAt(image, 60, 50), 0);
    }

    // Fitting 100 by 100 into 200 by 100 doubles the x scale only. The circle becomes an ellipse
    // reaching 40 across and 20 down from (100, 50), and the deviation 4 has to become 8 across
    // and stay 4 down.
    void fillStretchesTheDeviationWithTheBox()
    {
        const auto plan = BlurAwareSvg::load(
            svgOf(kBlur + "<circle cx=\"50\" cy=\"50\" r=\"20\" fill=\"#ff0000\" filter=\"url(#b)\"/>",
                  "width=\"100\" height=\"100\" viewBox=\"0 0 100 100\""));
        QVERIFY(plan);
        const QImage image = BlurAwareSvg::paint(*plan, QSize(200, 100), SvgFit::fill);
        QVERIFY(!image.isNull());
        // Twice as wide: the same fall-off at twice the distance across as down.
        for (int step : {2, 4, 6}) {
            // For step 2 this compares x = 144 with y = 72, both the same share of their deviation
            // past the edge. The tolerance of 12 allows for whole-pixel sampling.
            const int across = alphaAt(image, 100 + 40 + 2 * step, 50);
            const int down = alphaAt(image, 100, 50 + 20 + step);
            QVERIFY2(qAbs(across - down) <= 12, qPrintable(QStringLiteral("%1 vs %2").arg(across).arg(down)));
        }
        // Without this check the loop would also pass on a picture with no blur, where both values
        // are 0.
        QVERIFY(alphaAt(image, 100 + 40 + 4, 50) > 30);
    }

    // The file really exists and the server really listens, so a renderer that followed a
    // reference would draw red or open a connection. Both must stay out.
    void rendererReadsNoFilesOrNetwork()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("x.png");
        {
            // The file is closed at the end of this block, which puts the bytes on disk before the
            // first rendering.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(redPng());
        }
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString http = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
        // The first place takes the attribute name, the second the address. Giving both to one arg
        // call keeps a percent sign in the address from being taken for a place.
        const QString image = QStringLiteral("<image %1=\"%2\" width=\"20\" height=\"20\"/>");
        const QString box = QStringLiteral("width=\"20\" height=\"20\"");
        for (const QString &svg :
             {svgOf(image.arg("href", "file://" + path), box), svgOf(image.arg("xlink:href", "file://" + path), box),
              svgOf(image.arg("href", path), box), svgOf(image.arg("href", http), box),
              svgOf("<defs><symbol id=\"s\">" + image.arg("href", "x.png") + "</symbol></defs><use href=\"#s\"/>", box),
              svgOf(QStringLiteral("<use xlink:href=\"%1#x\"/>").arg(http), box)}) {
            QString error;
            const QImage drawn = renderSvgImage(svg.toUtf8(), QSize(20, 20), true, &error);
            // A refused reference only leaves its image out; the rendering itself must still
            // succeed.
            QVERIFY2(!drawn.isNull(), qPrintable(error));
            QVERIFY2(allTransparent(drawn), qPrintable(svg));
        }
        // Comes after all the renderings, so a connection attempt by one of them would be found
        // here.
        QVERIFY(!server.waitForNewConnection(100));
        // A data: URI still draws.
        const QImage inline_ = renderSvgImage(
            svgOf(image.arg("href", "data:image/png;base64," + QString::fromLatin1(redPng().toBase64())), box).toUtf8(),
            QSize(20, 20), true, nullptr);
        // Proves that images are drawn at all, so the transparent pictures above come from the
        // refused references.
        QCOMPARE(inline_.pixel(10, 10), qRgba(255, 0, 0, 255));
    }

    // Full expansion would give six times "lol", only 18 letters, so the null image comes from
    // refusing the entity declaration and not from a size limit.
    void entityExpansionIsRefused()
    {
        const QString laughs = QStringLiteral("<!DOCTYPE svg [<!ENTITY a \"lol\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                              "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&b;</text></svg>");
        QString error;
        QVERIFY(renderSvgImage(laughs.toUtf8(), QSize(10, 10), true, &error).isNull());
        QVERIFY(error.contains("entity"));
    }
};

// The test class is defined in this .cpp file, so the output of moc has to be included after it.
QTEST_MAIN(TestBlurAwareSvg)
#include "tst_blurawaresvg.moc"
