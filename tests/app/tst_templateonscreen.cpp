// Templates on the staged player on a real display (PLAYER_TEST_XVFB) against the fake management
// server, in one run of the player: designs drawn and framed on a 1920x1080 screen, media elements
// from the network while the cache downloads and from the cache once it has them, the elements' play
// time reaching the server, and the live template count falling back to zero when other content
// follows. Pixels come from the player's own snapshot (PLAYER_BENCH_SNAPSHOT) and from the
// screenshots it uploads. The test functions run in order on the one player.
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

using Json = nlohmann::ordered_json;

// Long enough to see the elements while their files are still on the way.
constexpr int kDownloadDelayMs = 6000;

// One point of the screen (1920x1080) and the colour it should have.
struct Probe {
    QPoint at;
    QColor colour;
    int tolerance = 24;
};

// A length read from the picture: the run of pixels near the colour from a point on, step by step
// (a border's width, the cut of a rounded corner along its diagonal, a shadow's reach).
struct Run {
    const char *what;
    QPoint from;
    QPoint step;
    QColor colour;
    double pixels; // steps expected
};

struct Design {
    Json object;
    QList<Probe> probes;
    QList<Run> runs;
};

// The first probe the whole-screen picture fails, described; empty when it passes them all.
QString mismatch(const QImage &image, const QList<Probe> &probes)
{
    for (const Probe &probe : probes) {
        const QColor c = image.pixelColor(probe.at);
        if (std::abs(c.red() - probe.colour.red()) > probe.tolerance ||
            std::abs(c.green() - probe.colour.green()) > probe.tolerance ||
            std::abs(c.blue() - probe.colour.blue()) > probe.tolerance)
            return QStringLiteral("(%1, %2) is %3, wants %4")
                .arg(probe.at.x())
                .arg(probe.at.y())
                .arg(c.name(), probe.colour.name());
    }
    return {};
}

bool near(const QColor &c, const QColor &colour, int tolerance)
{
    return colourNear(c, colour, tolerance);
}

// The first run whose length is off by more than a pixel and a half, described.
QString mismatch(const QImage &image, const QList<Run> &runs)
{
    for (const Run &run : runs) {
        int steps = 0;
        for (QPoint at = run.from; image.rect().contains(at) && near(image.pixelColor(at), run.colour, 40);
             at += run.step)
            ++steps;
        if (std::abs(steps - run.pixels) > 1.5)
            return QStringLiteral("%1: %2 px from (%3, %4), wants %5")
                .arg(QString::fromLatin1(run.what))
                .arg(steps)
                .arg(run.from.x())
                .arg(run.from.y())
                .arg(run.pixels);
    }
    return {};
}

Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

QColor mix(const QColor &from, const QColor &to, double f)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * f,
                            from.greenF() + (to.greenF() - from.greenF()) * f,
                            from.blueF() + (to.blueF() - from.blueF()) * f);
}

// Red on the left half, blue on the right: mirroring and turning show.
const char *kHalves = "linear-gradient(90deg, #ff0000 0%, #ff0000 50%, #0000ff 50%, #0000ff 100%)";

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kBlack(0, 0, 0), kWhite(255, 255, 255);

// The design scale of a 16:9 or 9:16 design on the 1920x1080 screen: its box over the design canvas.
constexpr double kScale = 1.7208691484660437;

// How far a corner of this radius cuts into its box along the diagonal.
double cornerCut(double radius)
{
    return radius * (1 - 1 / std::sqrt(2.0));
}

// A 16:9 design fills the 16:9 screen: boxes are percentages of 1920x1080. A frame's lengths (border,
// radius, shadow) are design pixels, drawn at the design scale like the boxes.
Design wideDesign()
{
    Design design;
    design.object = parse(R"({'templateId':'tpl-wide','templateName':'Wide','publishedRefId':'ref-wide',
      'screenSettings':{'aspectRatio':'16:9','backgroundColor':'#6080a0'},
      'templateElements':[
        {'templateElementId':'over','elementType':'container','elementData':{'zIndex':2,'left':25,'top':30,
          'width':20,'height':25,'backgroundColor':'#30c040'}},
        {'templateElementId':'base','elementType':'container','elementData':{'zIndex':1,'left':5,'top':10,
          'width':30,'height':30,'backgroundColor':'#e03030','borderWidth':6,'borderColor':'#ffffff',
          'borderRadius':20}},
        {'templateElementId':'gradient','elementType':'container','elementData':{'left':55,'top':10,'width':40,
          'height':20,'backgroundColor':'#ff00ff','backgroundMode':'gradient',
          'backgroundGradientCSS':'linear-gradient(90deg, #0000ff 0%, #ffff00 100%)'}},
        {'templateElementId':'faded','elementType':'container','elementData':{'left':55,'top':40,'width':15,
          'height':20,'backgroundColor':'#ffffff','opacity':50}},
        {'templateElementId':'shadow','elementType':'container','elementData':{'left':75,'top':40,'width':15,
          'height':20,'backgroundColor':'#ffffff','boxShadow':'20px 20px 0px 0px #000000'}},
        {'templateElementId':'turned','elementType':'container','elementData':{'left':10,'top':60,'width':20,
          'height':30,'angle':90,'backgroundMode':'gradient'}},
        {'templateElementId':'mirrored','elementType':'container','elementData':{'left':40,'top':60,'width':20,
          'height':30,'flipH':true,'backgroundMode':'gradient'}}]})");
    for (Json &element : design.object["templateElements"]) {
        if (element["elementData"].value("backgroundMode", "") == "gradient" &&
            !element["elementData"].contains("backgroundGradientCSS"))
            element["elementData"]["backgroundGradientCSS"] = kHalves;
    }
    const QColor background(0x60, 0x80, 0xa0);
    design.probes = {
        {{20, 20}, background},
        // base: x 96..672, y 108..432; its border inside the box, its corner cut by the radius.
        {{300, 270}, QColor(0xe0, 0x30, 0x30)},
        {{99, 270}, kWhite},
        {{99, 111}, background},
        // over (x 480..864, y 324..594) lies on base although it comes first.
        {{560, 380}, QColor(0x30, 0xc0, 0x40)},
        {{800, 500}, QColor(0x30, 0xc0, 0x40)},
        // gradient, x 1056..1824: blue to yellow, its own colour unused.
        {{1066, 216}, kBlue, 30},
        {{1440, 216}, QColor(128, 128, 128), 30},
        {{1814, 216}, QColor(255, 255, 0), 30},
        // faded white at half opacity.
        {{1200, 540}, mix(background, kWhite, 0.5)},
        // shadow: box x 1440..1728, y 432..648; the shadow 20 px down and right, sharp.
        {{1584, 540}, kWhite},
        {{1738, 658}, kBlack},
        {{1430, 540}, background},
        // turned a quarter counter-clockwise about (384, 810): its left half (red) now below.
        {{384, 890}, kRed},
        {{384, 730}, kBlue},
        // mirrored about (960, 810): red on the right.
        {{860, 810}, kBlue},
        {{1060, 810}, kRed},
    };
    design.runs = {
        {"base's border", {96, 270}, {1, 0}, kWhite, 6 * kScale},
        {"base's corner", {96, 108}, {1, 1}, background, cornerCut(20 * kScale)},
        {"shadow below", {1600, 648}, {0, 1}, kBlack, 20 * kScale},
        {"shadow beside", {1728, 540}, {1, 0}, kBlack, 20 * kScale},
    };
    return design;
}

// A 9:16 design on the 16:9 screen: a box of 607.5 x 1080 in the middle, black beside it.
Design tallDesign()
{
    Design design;
    design.object = parse(R"({'templateId':'tpl-tall','templateName':'Tall','publishedRefId':'ref-tall',
      'screenSettings':{'aspectRatio':'9:16','backgroundMode':'gradient',
        'backgroundGradientCSS':'linear-gradient(180deg, #ff8000 0%, #008080 100%)','backgroundColor':'#ffffff'},
      'templateElements':[
        {'templateElementId':'top','elementType':'container','elementData':{'zIndex':5,'left':20,'top':15,
          'width':30,'height':20,'backgroundColor':'#8000ff'}},
        {'templateElementId':'card','elementType':'container','elementData':{'left':10,'top':5,'width':80,
          'height':20,'backgroundColor':'#ffffff','borderWidth':3,'borderColor':'#000000','borderRadius':10}},
        {'templateElementId':'veil','elementType':'container','elementData':{'zIndex':3,'left':55,'top':10,
          'width':25,'height':10,'backgroundColor':'#000000','opacity':'50'}},
        {'templateElementId':'mirrored','elementType':'container','elementData':{'left':10,'top':45,'width':80,
          'height':15,'flipH':true,'backgroundMode':'gradient'}},
        {'templateElementId':'turned','elementType':'container','elementData':{'left':25,'top':70,'width':50,
          'height':15,'angle':-90,'backgroundMode':'gradient'}},
        {'templateElementId':'shadow','elementType':'container','elementData':{'left':10,'top':88,'width':30,
          'height':8,'backgroundColor':'#00ff00','boxShadow':'0px 10px 0px 0px #000000'}}]})");
    for (Json &element : design.object["templateElements"]) {
        if (element["elementData"].value("backgroundMode", "") == "gradient")
            element["elementData"]["backgroundGradientCSS"] = kHalves;
    }
    const auto background = [](int y) { return mix(QColor(0xff, 0x80, 0x00), QColor(0x00, 0x80, 0x80), y / 1080.0); };
    design.probes = {
        // Black beside the box (x 656.25..1263.75), the design's gradient inside it.
        {{300, 540}, kBlack},
        {{640, 540}, kBlack},
        {{1280, 300}, kBlack},
        {{1700, 900}, kBlack},
        {{672, 20}, background(20), 30},
        {{672, 1060}, background(1060), 30},
        // card x 717..1203, y 54..270, its border inside; the veil (x 990..1142, y 108..216) darkens it.
        {{800, 100}, kWhite},
        {{718, 162}, kBlack, 40},
        {{1066, 162}, QColor(128, 128, 128)},
        // top (x 778..960, y 162..378) over the card, listed first.
        {{870, 220}, QColor(0x80, 0x00, 0xff)},
        // mirrored, x 717..1203, y 486..648.
        {{840, 567}, kBlue},
        {{1080, 567}, kRed},
        // turned a quarter clockwise (angle -90) about (960, 837): its left half on top.
        {{960, 777}, kRed},
        {{960, 897}, kBlue},
        // shadow below the box (x 717..899, y 950..1037), 10 design px down.
        {{808, 990}, QColor(0, 255, 0)},
        {{808, 1042}, kBlack},
    };
    design.runs = {
        {"card's border", {717, 120}, {1, 0}, kBlack, 3 * kScale},
        {"card's corner", {717, 54}, {1, 1}, background(54), cornerCut(10 * kScale)},
        {"shadow below", {808, 1037}, {0, 1}, kBlack, 10 * kScale},
    };
    return design;
}

Json templateAssignment(const Json &object)
{
    return assignmentOf(QStringLiteral("template"), QString::fromStdString(object["templateId"].get<std::string>()),
                        object);
}

} // namespace

Q_DECLARE_METATYPE(Design)

class TestTemplateOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<StagedPlayer> m_player;
    std::unique_ptr<ScreenPictures> m_pictures;
    // The cache's downloads answer no earlier than kDownloadDelayMs after the first one was asked
    // for since the last restart.
    std::shared_ptr<DelayedMedia> m_served;
    bool m_anyFailed = false;

    static const QColor kSplash, kPicture, kVideo, kPage, kSvg, kRaster, kMediaBackground;

    static QString tail(const QString &text) { return text.right(3000); }

    QByteArray mediaBytes(const QString &file) const { return readAll(m_media.filePath(file)); }

    bool savePicture(const QString &file, QSize size, const QColor &colour)
    {
        return writeFile(m_media.filePath(file), solidPng(colour, size));
    }

    // Whether a picture from the source passes every probe in time; the first one counts only while
    // stillValid holds. why tells the last miss.
    bool shows(ScreenSource source, const QList<Probe> &probes, QString *why,
               const std::function<bool()> &stillValid = {}, const QString &stage = QString(),
               const QList<Run> &runs = {})
    {
        const QString label =
            (source == ScreenSource::snapshot ? QStringLiteral("snapshot_") : QStringLiteral("screenshot_")) + stage;
        const QImage seen = m_pictures->until(
            source,
            [&](const QImage &image) {
                const QString miss = mismatch(image, probes);
                return miss.isEmpty() ? mismatch(image, runs) : miss;
            },
            why, label);
        if (seen.isNull())
            return false;
        if (stillValid && !stillValid()) {
            *why = QStringLiteral("shown, but too late");
            return false;
        }
        return true;
    }

    // The live count the player logged last.
    QString lastTemplateCount() const
    {
        static const QRegularExpression line(QStringLiteral("📊 Template count: (\\d+), isTemplateActive: (\\w+)"));
        QString last;
        auto it = line.globalMatch(m_player->runLog());
        while (it.hasNext()) {
            const auto match = it.next();
            last = match.captured(1) + QLatin1Char(' ') + match.captured(2);
        }
        return last;
    }

    // Picture, video and document pages from the server's files, SVG and a PNG carried in the design.
    Json mediaTemplate() const
    {
        Json object = parse(R"({'templateId':'tpl-media','templateName':'Media','publishedRefId':'ref-media',
          'screenSettings':{'aspectRatio':'16:9','backgroundColor':'#404040'},
          'templateElements':[
            {'templateElementId':'el-pic','elementType':'media','elementData':{'left':2,'top':5,'width':30,
              'height':40},
              'assignedObject':{'mediaId':'m-pic','name':'Picture','contentType':'image/png',
                'filePath':'/media/picture.png'}},
            {'templateElementId':'el-vid','elementType':'media','elementData':{'left':35,'top':5,'width':30,
              'height':40,'muted':true},
              'assignedObject':{'mediaId':'m-vid','name':'Clip','contentType':'video/mp4',
                'filePath':'/media/clip.mp4'}},
            {'templateElementId':'el-doc','elementType':'media','elementData':{'left':68,'top':5,'width':30,
              'height':40,'pdfPageImagePaths':['/media/pages/page-1.png']},
              'assignedObject':{'mediaId':'m-doc','name':'Document','contentType':'application/pdf',
                'config':{'displayType':'slide','slideType':'none','durationPerPage':60}}},
            {'templateElementId':'el-svg','elementType':'svgelement','elementData':{'left':2,'top':50,'width':30,
              'height':45}},
            {'templateElementId':'el-b64','elementType':'base64element','elementData':{'left':35,'top':50,
              'width':30,'height':45}}]})");
        // A square rectangle blurred with a deviation of 8 of its 100 units.
        object["templateElements"][3]["elementData"]["svgSrc"] =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
            "<defs><filter id=\"soft\"><feGaussianBlur stdDeviation=\"8\"/></filter></defs>"
            "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#2040ff\" filter=\"url(#soft)\"/></svg>";
        QImage raster(160, 90, QImage::Format_RGB32);
        raster.fill(kRaster);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        raster.save(&buffer, "PNG");
        QByteArray payload = png.toBase64();
        for (qsizetype at = 76; at < payload.size(); at += 77)
            payload.insert(at, '\n'); // as mail-style encoders wrap it
        object["templateElements"][4]["elementData"]["base64Src"] = "data:image/png;base64," + payload.toStdString();
        return object;
    }

    // Element centres: picture, video, document above; SVG and raster below (see mediaTemplate).
    static QList<Probe> mediaProbes(const QColor &picture, const QColor &video)
    {
        // The SVG is drawn contained: 486 px for its 100 units from x 83.4, its centre at (326, 783).
        const auto svgX = [](double unit) { return int(83.4 + unit * 4.86); };
        return {
            {{326, 270}, picture},
            {{960, 270}, video, 40},
            {{1594, 270}, kPage},
            {{326, 783}, kSvg},
            // One deviation inside and outside the rectangle's edge at 10 units: blurred, not sharp.
            {{svgX(14), 783}, mix(kMediaBackground, kSvg, 0.69), 30},
            {{svgX(6), 783}, mix(kMediaBackground, kSvg, 0.31), 30},
            {{960, 783}, kRaster},
            {{20, 20}, kMediaBackground},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QVERIFY(savePicture(QStringLiteral("picture.png"), QSize(1280, 720), kPicture));
        QVERIFY(savePicture(QStringLiteral("splash.png"), QSize(720, 720), kSplash));
        QDir(m_media.path()).mkpath(QStringLiteral("pages"));
        QVERIFY(savePicture(QStringLiteral("pages/page-1.png"), QSize(1280, 720), kPage));
        const QString failed =
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=0x20b040:s=640x360:r=25:d=2"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), QStringLiteral("clip.mp4")},
                   m_media.path());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        m_server = pairedScreenServer();
        QVERIFY(m_server);
        serveSplash(*m_server, mediaBytes(QStringLiteral("splash.png")));
        m_served = serveDelayedMedia(*m_server, m_media.path(), kDownloadDelayMs);
        m_server->setAssignment(kStagedScreenId, templateAssignment(wideDesign().object));

        m_player = std::make_unique<StagedPlayer>(m_server->port());
        m_pictures = std::make_unique<ScreenPictures>(*m_server, *m_player, QStringLiteral("templateonscreen"));
        m_player->start();
    }

    void cleanupTestCase()
    {
        if (!m_player)
            return;
        m_player->stop();
        if (m_anyFailed)
            keepText(QStringLiteral("templateonscreen.log"), m_player->runLog().toUtf8());
    }

    void cleanup() { m_anyFailed = m_anyFailed || QTest::currentTestFailed(); }

    void drawsDesignFramed_data()
    {
        QTest::addColumn<Design>("design");
        QTest::newRow("16:9 design filling the screen") << wideDesign();
        QTest::newRow("9:16 design pillarboxed") << tallDesign();
    }

    // Boxes, colours, gradients, borders, radii, shadows, turns, mirrors, opacity and stacking, on the
    // screen and in the uploaded screenshot; border widths, corner cuts and shadow reach at the design
    // scale.
    void drawsDesignFramed()
    {
        QFETCH(Design, design);
        assignContent(*m_server, templateAssignment(design.object));
        if (QTest::currentTestFailed())
            return;
        QString why;
        QVERIFY2(shows(ScreenSource::snapshot, design.probes, &why, {}, {}, design.runs),
                 qPrintable(why + QLatin1Char('\n') + tail(m_player->output())));
        QVERIFY2(shows(ScreenSource::screenshot, design.probes, &why, {}, {}, design.runs), qPrintable(why));
        const int elements = int(design.object["templateElements"].size());
        QTRY_COMPARE_WITH_TIMEOUT(lastTemplateCount(), QStringLiteral("%1 true").arg(elements), 10'000);
    }

    // While the cache downloads: the picture shows nothing yet, the video the splash picture, the
    // document its page from the network, SVG and raster at once. Once the files are in, the picture
    // and the video show from the cache and the document resolves its page again.
    void mediaElementsFromNetworkThenCache()
    {
        m_served->restart();
        const qsizetype resolvedBefore = m_player->runLog().count(QStringLiteral("🎯 FINAL RESOLVED PATHS COUNT: 1"));
        assignContent(*m_server, templateAssignment(mediaTemplate()));
        if (QTest::currentTestFailed())
            return;
        QString why;
        QVERIFY2(shows(
                     ScreenSource::snapshot, mediaProbes(kMediaBackground, kSplash), &why,
                     [this] { return !m_served->downloadAnswered; }, QStringLiteral("downloading_")),
                 qPrintable(why + QLatin1Char('\n') + tail(m_player->output())));
        QVERIFY2(m_served->playerReads.contains(QStringLiteral("pages/page-1.png")),
                 qPrintable(m_served->playerReads.join(u',')));

        const QList<Probe> cached = mediaProbes(kPicture, kVideo);
        QVERIFY2(shows(ScreenSource::snapshot, cached, &why),
                 qPrintable(why + QLatin1Char('\n') + tail(m_player->runLog())));
        QVERIFY2(shows(ScreenSource::screenshot, cached, &why), qPrintable(why));
        for (const QString &file :
             {QStringLiteral("picture.png"), QStringLiteral("clip.mp4"), QStringLiteral("pages/page-1.png")})
            QTRY_VERIFY2_WITH_TIMEOUT(m_player->cacheHolds(mediaBytes(file)), qPrintable(file), 10'000);
        // The document's finished download made it resolve its page again, now from the cache.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_player->runLog().count(QStringLiteral("🎯 FINAL RESOLVED PATHS COUNT: 1")) >= resolvedBefore + 2, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->runLog().contains(QStringLiteral("✅ Video using cached file")), 10'000);
        QCOMPARE(lastTemplateCount(), QStringLiteral("5 true"));
    }

    // A media assignment after the template ends every element view of it.
    void templateEndsWithMediaAssignment()
    {
        Json picture;
        picture["mediaId"] = "m-full";
        picture["name"] = "Full";
        picture["filePath"] = "/media/picture.png";
        picture["mediaType"] = "image";
        picture["contentType"] = "image/png";
        picture["publishedRefId"] = "ref-full";
        assignContent(*m_server, assignmentOf(QStringLiteral("media"), QStringLiteral("m-full"), picture));
        if (QTest::currentTestFailed())
            return;
        QString why;
        QVERIFY2(shows(ScreenSource::snapshot, {{{20, 20}, kPicture}, {{960, 540}, kPicture}, {{1900, 1060}, kPicture}},
                       &why),
                 qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(lastTemplateCount(), QStringLiteral("0 false"), 10'000);
    }

    // Sessions reach the server when they end: every 180 s, or at once when the screen turns to a
    // queue screen, which is not counted. The test takes the second road: the player has no setting
    // for shorter periods.
    void elementPlayReachesServer()
    {
        assignQueueScreen(*m_server);
        if (QTest::currentTestFailed())
            return;

        struct Expected {
            const char *contentId;
            const char *contentType;
            const char *parentId;
            int minSeconds;
        };
        // The video player counts its own play, from its first frame on; the element trackers count
        // the others from the moment the template came, at least the download delay before it went.
        const int shown = kDownloadDelayMs / 1000 - 1;
        const QList<Expected> expected = {
            {"m-pic", "media", "tpl-media", shown},          {"m-vid", "media", "tpl-media", 1},
            {"m-doc", "media", "tpl-media", shown},          {"el-svg", "svgelement", "tpl-media", shown},
            {"el-b64", "base64element", "tpl-media", shown}, {"tpl-media", "template", nullptr, shown}};
        const auto events = [this] { return playbackEvents(*m_server); };
        const auto missing = [&] {
            const std::vector<Json> bodies = events();
            for (const Expected &want : expected) {
                const bool found = std::any_of(bodies.begin(), bodies.end(), [&](const Json &body) {
                    const Json parent = want.parentId ? Json(want.parentId) : Json(nullptr);
                    const Json parentType = want.parentId ? Json("template") : Json(nullptr);
                    return body.value("contentId", "") == want.contentId &&
                           body.value("contentType", "") == want.contentType &&
                           body.value("parentContentId", Json()) == parent &&
                           body.value("parentContentType", Json()) == parentType &&
                           body.value("endTime", Json()).is_string() && body.value("duration", 0) >= want.minSeconds;
                });
                if (!found)
                    return QString::fromLatin1(want.contentId);
            }
            return QString();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(missing().isEmpty(),
                                  qPrintable(QStringLiteral("no record of ") + missing() + QStringLiteral(" in:\n") +
                                             [&] {
                                                 QStringList lines;
                                                 for (const Json &body : events())
                                                     lines << QString::fromStdString(body.dump());
                                                 return lines.join(u'\n');
                                             }()),
                                  20'000);
        QVERIFY(!m_server->requests("POST", QStringLiteral("/content-playback/sessions")).isEmpty());
    }
};

const QColor TestTemplateOnScreen::kSplash(150, 60, 200);
const QColor TestTemplateOnScreen::kPicture(220, 40, 40);
const QColor TestTemplateOnScreen::kVideo(0x20, 0xb0, 0x40);
const QColor TestTemplateOnScreen::kPage(240, 140, 20);
const QColor TestTemplateOnScreen::kSvg(0x20, 0x40, 0xff);
const QColor TestTemplateOnScreen::kRaster(250, 200, 0);
const QColor TestTemplateOnScreen::kMediaBackground(0x40, 0x40, 0x40);

QTEST_GUILESS_MAIN(TestTemplateOnScreen)
#include "tst_templateonscreen.moc"
