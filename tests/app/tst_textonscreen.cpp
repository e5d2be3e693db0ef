// Template texts on the staged player on a real display (PLAYER_TEST_XVFB) against the fake management
// server, in one run of the player: a family uploaded to the server and a named family from the font
// host drawn in their own faces at their size, colour, weight and alignment; Arabic shaped and set
// right to left; a paragraph cut at its box and marquees that run left and up inside theirs. Pixels
// come from the player's own snapshot (PLAYER_BENCH_SNAPSHOT) and from the screenshots it uploads;
// the expected ink comes from the same font files measured here.
#include <QtTest>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kFonts = QStringLiteral("/usr/share/fonts/truetype/");
// Served by the management server under a family the player does not ship, so only the served copy
// can draw it under that name.
const QString kCustomPath = QStringLiteral("/fonts/brand-display.ttf");
const QString kCustomFile = kFonts + QStringLiteral("dejavu/DejaVuSerif.ttf");
const QString kCustomFamily = QStringLiteral("Brand Display");
// Served by the font host for the name the player otherwise draws in its look-alike (Arimo); a face
// that looks nothing like it.
const QString kNamedPath = QStringLiteral("/media/fonts/arial.ttf");
const QString kNamedFile = kFonts + QStringLiteral("dejavu/DejaVuSansMono.ttf");
const QString kNamedFamily = QStringLiteral("Arial");
const QString kArimoFile = kFonts + QStringLiteral("croscore/Arimo-Regular.ttf");

// The design canvas of a 16:9 template is 1115.7 wide; on 1920 pixels everything grows by this.
constexpr double kScale = 1920 / 1115.71533203125;
const double kPadding = 8 * kScale;

const QColor kScreen(0x60, 0x80, 0xa0), kPaper(255, 255, 255), kRed(0xc0, 0, 0), kBlue(0, 0x30, 0xc0);

const QString kSample = QStringLiteral("fill it");
const QString kArabic = QStringLiteral("مستقبل");

// Element boxes in screen pixels, from the design's percentages of 1920x1080.
QRectF boxOf(double left, double top, double width, double height)
{
    return {left * 19.2, top * 10.8, width * 19.2, height * 10.8};
}

QRectF innerOf(const QRectF &box)
{
    return box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

const QRectF kCustomBox = boxOf(2, 3, 22.5, 14), kNamedBox = boxOf(26.5, 3, 22.5, 14),
             kFallbackBox = boxOf(51, 3, 22.5, 14), kBoldBox = boxOf(75.5, 3, 22.5, 14);
const QRectF kLeftBox = boxOf(2, 20, 30, 11), kCenterBox = boxOf(35, 20, 30, 11), kRightBox = boxOf(68, 20, 30, 11);
const QRectF kRtlLeftBox = boxOf(2, 34, 47, 13), kRtlRightBox = boxOf(51, 34, 47, 13);
const QRectF kAcrossBox = boxOf(36, 54, 40, 14), kUpBox = boxOf(80, 52, 18, 44);

// Five lines, each starting with an upright stem, of which the box shows the middle three whole and
// cuts the outer two across their letters.
const QString kParagraph = QStringLiteral("Harbour ferry at ten\nBus at half past\nNight train to the south\n"
                                          "Market tram\nLast boat at one");
constexpr double kParagraphSize = 20;

// The paragraph's box: its lines are 1.5 times the face's height apart and centred in the box, so
// edges two lines and a bit from the centre cut the outer lines between their cap height and baseline.
QRectF overflowBox(const QString &family)
{
    QFont font(family);
    font.setPixelSize(int(std::lround(kParagraphSize * kScale)));
    const double pitch = 1.5 * QFontMetricsF(font).height();
    const double height = 2 * (2 * pitch + 3);
    return {2 * 19.2, 54 * 10.8 + (14 * 10.8 - height) / 2, 30 * 19.2, height};
}

const QString kHeadline = QStringLiteral("Breaking: the harbour ferry runs every twenty minutes again from today");
const QString kColumn = QStringLiteral(
    "Departures: ferry to the island at ten, the coast bus at half past, the night train to the south at "
    "eleven, and the last tram of the evening from the market square at midnight.");

Json textElement(const QString &id, const QRectF &box, const QString &content, Json data)
{
    Json element;
    element["templateElementId"] = id.toStdString();
    element["elementType"] = "text";
    data["left"] = box.left() / 19.2;
    data["top"] = box.top() / 10.8;
    data["width"] = box.width() / 19.2;
    data["height"] = box.height() / 10.8;
    data["content"] = content.toStdString();
    if (!data.contains("backgroundColor"))
        data["backgroundColor"] = "#ffffff";
    element["elementData"] = data;
    return element;
}

Json with(Json data, const Json &more)
{
    data.update(more);
    return data;
}

Json textTemplate(const QRectF &overflow)
{
    const Json custom = {{"fontFamily", kCustomFamily.toStdString()}, {"customFontPath", kCustomPath.toStdString()}};
    const Json sample = {{"fontSize", 40}, {"color", "#c00000"}};
    const Json small = {{"fontSize", 30}, {"color", "#0030c0"}};
    const Json arabic = {{"fontSize", 36}, {"color", "#000000"}, {"direction", "rtl"}};
    Json object = Json::parse(R"({"templateId":"tpl-text","templateName":"Texts","publishedRefId":"ref-text",
      "screenSettings":{"aspectRatio":"16:9","backgroundColor":"#6080a0"},"templateElements":[]})");
    Json &elements = object["templateElements"];
    elements.push_back(textElement("custom", kCustomBox, kSample, with(custom, sample)));
    elements.push_back(textElement("named", kNamedBox, kSample, with(sample, {{"fontFamily", "Arial"}})));
    elements.push_back(textElement("fallback", kFallbackBox, kSample, sample));
    elements.push_back(textElement("bold", kBoldBox, kSample, with(with(custom, sample), {{"fontWeight", 700}})));
    elements.push_back(textElement("left", kLeftBox, QStringLiteral("Ab"), with(custom, small)));
    elements.push_back(
        textElement("center", kCenterBox, QStringLiteral("Ab"), with(with(custom, small), {{"textAlign", "center"}})));
    elements.push_back(
        textElement("right", kRightBox, QStringLiteral("Ab"), with(with(custom, small), {{"textAlign", "right"}})));
    elements.push_back(textElement("rtl-left", kRtlLeftBox, kArabic, with(arabic, {{"textAlign", "left"}})));
    elements.push_back(textElement("rtl-right", kRtlRightBox, kArabic, with(arabic, {{"textAlign", "right"}})));
    elements.push_back(
        textElement("overflow", overflow, kParagraph, {{"fontSize", kParagraphSize}, {"color", "#000000"}}));
    elements.push_back(textElement(
        "across", kAcrossBox, kHeadline,
        {{"fontSize", 30}, {"color", "#000000"}, {"scroll", {{"enabled", true}, {"speed", 40}, {"gap", 40}}}}));
    elements.push_back(
        textElement("up", kUpBox, kColumn,
                    {{"fontSize", 24},
                     {"color", "#000000"},
                     {"scroll", {{"enabled", true}, {"direction", "vertical"}, {"speed", 20}, {"gap", 40}}}}));
    return object;
}

int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

bool isInk(const QImage &image, int x, int y)
{
    return distance(image.pixelColor(x, y), kPaper) > 60;
}

// What was drawn inside a box over its fill: where, how much, and how much of it in one colour.
struct Ink {
    QRect bounds;
    double amount = 0;
    int solid = 0;
    // The longest run of ink pixels in one row: a joined script draws one unbroken baseline.
    int longestRun = 0;
};

Ink inkIn(const QImage &image, const QRectF &area, const QColor &colour = QColor())
{
    Ink ink;
    const QRect inside = area.toAlignedRect().adjusted(1, 1, -1, -1) & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int run = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = distance(c, kPaper);
            if (d <= 60) {
                run = 0;
                continue;
            }
            ink.amount += d / 255.0;
            ink.bounds |= QRect(x, y, 1, 1);
            ink.longestRun = std::max(ink.longestRun, ++run);
            if (colour.isValid() && distance(c, colour) <= 40)
                ++ink.solid;
        }
    }
    return ink;
}

// The pixels of the band around a box (from 3 to 20 pixels outside it) that differ from the screen's
// background.
int strayPixels(const QImage &image, const QRectF &box)
{
    const QRect outer = box.toAlignedRect().adjusted(-20, -20, 20, 20) & image.rect();
    const QRect inner = box.toAlignedRect().adjusted(-3, -3, 3, 3);
    int stray = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (!inner.contains(x, y) && distance(image.pixelColor(x, y), kScreen) > 40)
                ++stray;
        }
    }
    return stray;
}

// The leftmost ink of each text line in a box, a line being a band of at least 5 rows with ink.
QList<int> lineStarts(const QImage &image, const QRectF &box)
{
    QList<int> starts;
    const QRect inside = box.toAlignedRect().adjusted(1, 1, -1, -1) & image.rect();
    int rows = 0, start = INT_MAX;
    for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
        int first = INT_MAX;
        for (int x = inside.left(); y <= inside.bottom() && x <= inside.right() && first == INT_MAX; ++x) {
            if (isInk(image, x, y))
                first = x;
        }
        if (first != INT_MAX) {
            ++rows;
            start = std::min(start, first);
            continue;
        }
        if (rows >= 5)
            starts << start;
        rows = 0;
        start = INT_MAX;
    }
    return starts;
}

// Which pixels of an area are ink, row by row.
struct Mask {
    int width = 0, height = 0;
    std::vector<char> ink;
    bool at(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

Mask maskOf(const QImage &image, const QRect &area)
{
    Mask mask{area.width(), area.height(), std::vector<char>(size_t(area.width()) * size_t(area.height()))};
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            mask.ink[size_t(y) * size_t(area.width()) + size_t(x)] = isInk(image, area.left() + x, area.top() + y);
    }
    return mask;
}

// How far the ink of `before` moved toward the start (left or up) in `after`: the shift that matches
// them best with at least half of the area overlapping, and what share of the unshifted difference
// is left at that shift.
std::pair<int, double> shiftBetween(const Mask &before, const Mask &after, bool across)
{
    const auto mismatch = [&](int d) {
        qint64 differ = 0, n = 0;
        for (int y = 0; y < after.height; ++y) {
            for (int x = 0; x < after.width; ++x) {
                const int bx = across ? x + d : x, by = across ? y : y + d;
                if (bx < 0 || by < 0 || bx >= before.width || by >= before.height)
                    continue;
                ++n;
                differ += before.at(bx, by) != after.at(x, y);
            }
        }
        return n > 0 ? double(differ) / double(n) : 1.0;
    };
    const int reach = (across ? after.width : after.height) / 2;
    int best = 0;
    double bestMismatch = mismatch(0);
    const double still = bestMismatch;
    for (int d = -reach; d <= reach; ++d) {
        if (const double m = mismatch(d); m < bestMismatch) {
            best = d;
            bestMismatch = m;
        }
    }
    return {best, still > 0 ? bestMismatch / still : 1.0};
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The family name the file registers under in this process.
QString familyOfFile(const QString &path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
}

} // namespace

Q_DECLARE_METATYPE(ScreenSource)

class TestTextOnScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeManagementServer> m_server;
    // The host of the fonts the player knows by name.
    QHttpServer m_fontHost;
    QStringList m_fontHostHits;
    std::unique_ptr<StagedPlayer> m_player;
    std::unique_ptr<ScreenPictures> m_pictures;
    QString m_customFamily, m_namedFamily, m_arimoFamily;
    QRectF m_overflowBox;
    bool m_anyFailed = false;

    void sourceColumn()
    {
        QTest::addColumn<ScreenSource>("source");
        QTest::newRow("snapshot") << ScreenSource::snapshot;
        QTest::newRow("screenshot") << ScreenSource::screenshot;
    }

    // The ink one line of text leaves: its tight bounds at the size the player draws.
    static QRectF expectedInk(const QString &family, double designSize, const QString &text)
    {
        QFont font(family);
        font.setPixelSize(int(std::lround(designSize * kScale)));
        return QFontMetricsF(font).tightBoundingRect(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray customBytes = readAll(kCustomFile), namedBytes = readAll(kNamedFile);
        if (customBytes.isEmpty() || namedBytes.isEmpty())
            QSKIP("DejaVu fonts are not installed (fonts-dejavu-core)");
        m_customFamily = familyOfFile(kCustomFile);
        m_namedFamily = familyOfFile(kNamedFile);
        m_arimoFamily = familyOfFile(kArimoFile);
        QVERIFY(!m_customFamily.isEmpty() && !m_namedFamily.isEmpty() && !m_arimoFamily.isEmpty());
        // Each served face and the player's look-alike must leave ink of clearly different widths.
        const double arimo = expectedInk(m_arimoFamily, 40, kSample).width();
        QVERIFY(std::abs(expectedInk(m_customFamily, 40, kSample).width() - arimo) > 20);
        QVERIFY(std::abs(expectedInk(m_namedFamily, 40, kSample).width() - arimo) > 60);

        m_fontHost.route(QStringLiteral("/media/fonts/<arg>"), [this, namedBytes](const QString &name) {
            m_fontHostHits << name;
            if (name == QStringLiteral("arial.ttf"))
                return QHttpServerResponse(QByteArrayLiteral("font/ttf"), namedBytes);
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        const quint16 fontPort = m_fontHost.listen(QHostAddress::LocalHost);
        QVERIFY(fontPort != 0);

        m_server = pairedScreenServer();
        QVERIFY(m_server);
        FakeResponse served;
        served.body = customBytes;
        served.headers.emplaceBack("Content-Type", "font/ttf");
        m_server->setRoute("GET", kCustomPath, served);
        m_overflowBox = overflowBox(m_arimoFamily);
        m_server->setAssignment(kStagedScreenId, assignmentOf(QStringLiteral("template"), QStringLiteral("tpl-text"),
                                                              textTemplate(m_overflowBox)));

        m_player = std::make_unique<StagedPlayer>(m_server->port());
        m_player->setConfig(QStringLiteral("builtInFontHost"), QStringLiteral("http://127.0.0.1:%1").arg(fontPort));
        m_pictures = std::make_unique<ScreenPictures>(*m_server, *m_player, QStringLiteral("textonscreen"));
        m_player->start();
    }

    void cleanupTestCase()
    {
        if (!m_player)
            return;
        m_player->stop();
        if (m_anyFailed)
            keepText(QStringLiteral("textonscreen.log"),
                     m_player->runLog().toUtf8() + "\n----\n" + m_player->output().toUtf8());
    }

    void cleanup() { m_anyFailed = m_anyFailed || QTest::currentTestFailed(); }

    void fontsDrawAtSizeColourWeightAndAlignment_data() { sourceColumn(); }

    // Each family draws the sample with ink as wide and high as its own face's, in the element's
    // colour: the uploaded one, the named one from the font host, and the look-alike for a text that
    // names none. Bold leaves more ink; left, centre and right place the text in its box.
    void fontsDrawAtSizeColourWeightAndAlignment()
    {
        QFETCH(ScreenSource, source);
        struct Face {
            const char *what;
            QRectF box;
            QString family;
        };
        const QList<Face> faces = {{"uploaded", kCustomBox, m_customFamily},
                                   {"named", kNamedBox, m_namedFamily},
                                   {"look-alike", kFallbackBox, m_arimoFamily}};
        QString why;
        const QImage picture = m_pictures->until(
            source,
            [&](const QImage &image) -> QString {
                for (const Face &face : faces) {
                    const Ink ink = inkIn(image, face.box, kRed);
                    const QRectF expected = expectedInk(face.family, 40, kSample);
                    if (std::abs(ink.bounds.width() - expected.width()) > 5 ||
                        std::abs(ink.bounds.height() - expected.height()) > 5)
                        return QStringLiteral("%1 ink %2, its face's is %3x%4")
                            .arg(QLatin1String(face.what), describe(ink.bounds))
                            .arg(expected.width())
                            .arg(expected.height());
                    if (ink.solid < 300)
                        return QStringLiteral("%1: %2 pixels in the text colour")
                            .arg(QLatin1String(face.what))
                            .arg(ink.solid);
                }
                const Ink regular = inkIn(image, kCustomBox, kRed), bold = inkIn(image, kBoldBox, kRed);
                if (bold.amount < regular.amount * 1.2)
                    return QStringLiteral("bold ink %1 against regular %2").arg(bold.amount).arg(regular.amount);
                const Ink left = inkIn(image, kLeftBox, kBlue);
                const Ink center = inkIn(image, kCenterBox, kBlue);
                const Ink right = inkIn(image, kRightBox, kBlue);
                if (left.solid < 100 || center.solid < 100 || right.solid < 100)
                    return QStringLiteral("aligned texts not in their colour");
                if (std::abs(left.bounds.width() - right.bounds.width()) > 2 ||
                    std::abs(left.bounds.width() - center.bounds.width()) > 2)
                    return QStringLiteral("aligned texts differ: %1, %2, %3")
                        .arg(describe(left.bounds), describe(center.bounds), describe(right.bounds));
                const double leftGap = left.bounds.left() - innerOf(kLeftBox).left();
                const double rightGap = innerOf(kRightBox).right() - (right.bounds.right() + 1);
                const double centreShift = QRectF(center.bounds).center().x() - kCenterBox.center().x();
                if (leftGap < -2 || leftGap > 8 || rightGap < -2 || rightGap > 8 || std::abs(centreShift) > 6)
                    return QStringLiteral("alignment: left gap %1, right gap %2, centre off by %3")
                        .arg(leftGap)
                        .arg(rightGap)
                        .arg(centreShift);
                return {};
            },
            &why);
        QVERIFY2(!picture.isNull(), qPrintable(why + QLatin1Char('\n') + m_player->output().right(3000)));
        QVERIFY(!m_server->requests("GET", kCustomPath).isEmpty());
        QVERIFY(m_fontHostHits.contains(QStringLiteral("arial.ttf")));
        const QString log = m_player->runLog();
        QVERIFY(log.contains(QStringLiteral("✅ Font loaded: ") + kCustomFamily));
        QVERIFY(log.contains(QStringLiteral("✅ Font loaded: ") + kNamedFamily));
    }

    void arabicShapedRightToLeft_data() { sourceColumn(); }

    // Right to left, "left" sets the word at the box's right side and "right" at its left side; its
    // letters are joined into one baseline.
    void arabicShapedRightToLeft()
    {
        QFETCH(ScreenSource, source);
        QString why;
        const QImage picture = m_pictures->until(
            source,
            [&](const QImage &image) -> QString {
                const Ink atRight = inkIn(image, kRtlLeftBox);
                const Ink atLeft = inkIn(image, kRtlRightBox);
                if (atRight.bounds.width() < 60 || atLeft.bounds.width() < 60)
                    return QStringLiteral("no Arabic ink: %1, %2")
                        .arg(describe(atRight.bounds), describe(atLeft.bounds));
                const double rightGap = innerOf(kRtlLeftBox).right() - (atRight.bounds.right() + 1);
                const double leftGap = atLeft.bounds.left() - innerOf(kRtlRightBox).left();
                if (rightGap < -2 || rightGap > 8 || leftGap < -2 || leftGap > 8)
                    return QStringLiteral("\"left\" ends %1 from the right edge, \"right\" starts %2 from the left")
                        .arg(rightGap)
                        .arg(leftGap);
                for (const Ink &ink : {atRight, atLeft}) {
                    if (ink.longestRun < ink.bounds.width() * 0.6)
                        return QStringLiteral("letters not joined: longest run %1 of %2")
                            .arg(ink.longestRun)
                            .arg(ink.bounds.width());
                }
                return {};
            },
            &why);
        QVERIFY2(!picture.isNull(), qPrintable(why));
    }

    void longTextCutOrScrolled_data() { sourceColumn(); }

    // A paragraph taller than its box runs into the padding up to both edges and stops there, its
    // lines left-aligned; the marquees stay inside their padding and move, one to the left and one up.
    void longTextCutOrScrolled()
    {
        QFETCH(ScreenSource, source);
        struct Marquee {
            const char *what;
            QRectF box;
            bool across;
        };
        const QList<Marquee> marquees = {{"across", kAcrossBox, true}, {"up", kUpBox, false}};
        const auto confined = [&](const QImage &image) -> QString {
            const Ink paragraph = inkIn(image, m_overflowBox);
            const QRect box = m_overflowBox.toAlignedRect();
            if (paragraph.bounds.top() > box.top() + 3 || paragraph.bounds.bottom() < box.bottom() - 3)
                return QStringLiteral("paragraph ink %1 is not cut at the edges of %2")
                    .arg(describe(paragraph.bounds), describe(box));
            // Left-aligned lines of different lengths all start at the padding.
            const QList<int> starts = lineStarts(image, m_overflowBox);
            const double margin = innerOf(m_overflowBox).left();
            const bool aligned =
                std::all_of(starts.begin(), starts.end(), [&](int x) { return x >= margin - 2 && x <= margin + 6; });
            if (starts.size() != 5 || !aligned) {
                QStringList xs;
                for (int x : starts)
                    xs << QString::number(x);
                return QStringLiteral("paragraph lines start at %1, not all at %2")
                    .arg(xs.join(u','), QString::number(margin));
            }
            for (const QRectF &outside : {m_overflowBox, kAcrossBox, kUpBox}) {
                if (const int stray = strayPixels(image, outside); stray > 0)
                    return QStringLiteral("%1 pixels drawn outside %2").arg(stray).arg(describe(outside.toRect()));
            }
            for (const Marquee &marquee : marquees) {
                const Ink ink = inkIn(image, marquee.box);
                const QRectF inner = innerOf(marquee.box).adjusted(-2, -2, 2, 2);
                if (ink.amount < 200 || !inner.contains(QRectF(ink.bounds)))
                    return QStringLiteral("%1 marquee ink %2 not inside %3")
                        .arg(QLatin1String(marquee.what), describe(ink.bounds), describe(inner.toRect()));
            }
            return {};
        };
        QString why;
        QImage previous = m_pictures->until(source, confined, &why);
        QVERIFY2(!previous.isNull(), qPrintable(why));
        // Every command frame rebuilds the design, which starts its marquees again: the screenshot
        // requests themselves hold them near their start, so only the snapshots show them move.
        if (source == ScreenSource::screenshot)
            return;
        // Each picture against the one before, so that a slow picture does not carry the text further
        // than the comparison reaches.
        const QImage moved = m_pictures->until(
            source,
            [&](const QImage &image) -> QString {
                if (QString miss = confined(image); !miss.isEmpty())
                    return miss;
                QString miss;
                for (const Marquee &marquee : marquees) {
                    const QRect area = innerOf(marquee.box).toAlignedRect();
                    const auto [shift, left] =
                        shiftBetween(maskOf(previous, area), maskOf(image, area), marquee.across);
                    if (miss.isEmpty() && (shift < 3 || left > 0.5))
                        miss = QStringLiteral("%1 marquee moved by %2 toward its start, %3 of the difference left")
                                   .arg(QLatin1String(marquee.what))
                                   .arg(shift)
                                   .arg(left);
                }
                previous = image;
                return miss;
            },
            &why);
        QVERIFY2(!moved.isNull(), qPrintable(why));
    }
};

QTEST_MAIN(TestTextOnScreen)
#include "tst_textonscreen.moc"
