/*
 * Checks receipts from configuration to paper: part selection, layout in English and Arabic,
 * rendering to an image, page geometry, logo loading, saving as PDF and the print queue. Most
 * tests build a ReceiptPaper from a configuration and sample data, call layout(), then inspect
 * either its texts or the pixels that captureReceipt returns. Logos come from an in-process HTTP
 * server that outlives the single tests, so its request record has to be read against a baseline,
 * while the world with its day file is set up afresh around each test. Log checks count matches in
 * that day file.
 */
#include <QtTest>

#include <QBuffer>
#include <QPainter>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "kiosk/receiptimage.h"
#include "kiosk/receiptpaper.h"
#include "kiosk/receiptprint.h"
#include "kiosk/receiptprinter.h"

using Json = nlohmann::ordered_json;
using kiosk::ReceiptData;
using kiosk::ReceiptPaper;

namespace {

// Later expectations spell out these values: 14:05 must print as 2:05 PM, ahead as "2 ahead of
// you" and waitMinutes as "About 5 min wait". Changing one here means changing the expected texts
// too. The logo is left unset, and tracking becomes the content of the QR code.
ReceiptData sampleData(const QString &tracking)
{
    ReceiptData data;
    data.number = QStringLiteral("A-12");
    data.issuedAt = QDateTime(QDate(2026, 1, 15), QTime(14, 5));
    data.service = QStringLiteral("Accounts");
    data.company = QStringLiteral("Northwind");
    data.branch = QStringLiteral("Harbour branch");
    data.address = QStringLiteral("1 Quay Street");
    data.reference = QStringLiteral("BK-7781");
    data.qrText = tracking;
    data.ahead = 2;
    data.waitMinutes = 5;
    data.answers = {{QStringLiteral("Name"), QStringLiteral("Ada")}};
    return data;
}

// Encodes in memory, so the same bytes can serve as a file, an HTTP body or a data URL.
QByteArray pngOf(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The device has to be open for writing before save() runs; what it receives goes straight
    // into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bitwise CRC-32 in the reflected form that PNG chunks use: start from all ones, process the low
// bit first, invert at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives a mask of all ones when the bit is 1 and zero
        // when it is 0, so the polynomial is applied exactly when a 1 is shifted out, without a
        // branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header declares a picture far larger than its few bytes.
QByteArray hugeDeclaredPng()
{
    QByteArray png = pngOf(QSize(1, 1), Qt::black);
    // IHDR starts at byte 8 (length, type); width and height follow its type.
    auto put32 = [&png](int at, quint32 v) {
        // PNG stores integers with the high byte first: 40000 is 0x9C40, so the four bytes become
        // 00 00 9C 40.
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 40000);
    put32(20, 40000);
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and sits
    // right behind them at 29. It must be computed after both sizes are written; with a stale
    // checksum a decoder could reject the header as corrupt before the declared size mattered.
    put32(29, quint32(crc32(png.mid(12, 17))));
    return png;
}

// The horizontal extent of dark ink in rows [from, to) of the image, as fractions of its width.
QPair<double, double> inkSpan(const QImage &image)
{
    // Both start values lie outside the image, so the first dark pixel replaces them. With no dark
    // pixel the result is 1.0 for the left and a small negative number for the right.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {double(left) / image.width(), double(right) / image.width()};
}

// A receipt holding a single part, so that whatever ink or text comes out belongs to that part.
// The explicit Json::array keeps the header a list of one element.
Json onlyPart(const Json &part, double width = 80)
{
    return Json{{"paper", {{"width", width}}}, {"header", Json::array({part})}};
}

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot ending in _data fills the
// table for the test of the same name, which then runs once per row.
class TestReceipt : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Lives as long as the test object, unlike m_world, whose content is renewed for each test.
    QTemporaryDir m_dir;
    // Shared by all tests: routes set in one stay in place for the next, and the requests seen so
    // far remain countable.
    FakeManagementServer m_server;

    // Counts occurrences of the text, which equals the number of log lines as long as a line holds
    // it no more than once.
    qsizetype linesWith(const QString &part) const { return QString::fromUtf8(dayFilesText()).count(part); }

private Q_SLOTS:
    void initTestCase()
    {
        // Never the machine's own print server: this test has none.
        qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("no-cups.sock"))));
        // Must succeed before any test asks the server for a URL.
        QVERIFY(m_server.listen());
    }

    // The world has to exist before the day file is started in it. A fresh log per test is what
    // lets the tests expect exact counts such as 1.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
    }
    void cleanup() { m_world.tearDown(); }

    // A numeric 58 selects the narrow paper, whether written as an integer or as 58.0. The near
    // miss 57, the text "58" and a missing paper entry all fall back to 80 mm. The widths agree
    // with 96 pixels per inch, rounded down: 80 × 96 / 25.4 = 302.4 gives 302.
    void paperSizes_data()
    {
        QTest::addColumn<QByteArray>("paper");
        QTest::addColumn<int>("mm");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("dots");
        QTest::newRow("58") << QByteArray(R"({"paper":{"width":58}})") << 58 << 219 << 384;
        QTest::newRow("58.0") << QByteArray(R"({"paper":{"width":58.0}})") << 58 << 219 << 384;
        QTest::newRow("80") << QByteArray(R"({"paper":{"width":80}})") << 80 << 302 << 576;
        QTest::newRow("57") << QByteArray(R"({"paper":{"width":57}})") << 80 << 302 << 576;
        QTest::newRow("the text 58") << QByteArray(R"({"paper":{"width":"58"}})") << 80 << 302 << 576;
        QTest::newRow("no paper") << QByteArray("{}") << 80 << 302 << 576;
    }
    void paperSizes()
    {
        QFETCH(QByteArray, paper);
        const Json configuration = Json::parse(paper.toStdString());
        QTEST(kiosk::receiptPaperMm(configuration), "mm");
        QTEST(kiosk::receiptWidth(configuration), "width");
        QTEST(kiosk::receiptDots(configuration), "dots");
    }

    // A part is dropped for the boolean true in hidden, not for the text "true", so b stays and a
    // goes. The bare number 3 is skipped, a section that is an object instead of a list
    // contributes nothing, and the order is header before footer.
    void visibleParts()
    {
        const Json configuration = Json::parse(
            R"({"header":[{"id":"a","hidden":true},{"id":"b","hidden":"true"},3,{"id":"c"}],
                "ticket":{"id":"not a list"},"footer":[{"id":"d","hidden":false}]})");
        QStringList ids;
        for (const Json &part : kiosk::receiptParts(configuration))
            ids << QString::fromStdString(part.at("id").get<std::string>());
        QCOMPARE(ids, (QStringList{"b", "c", "d"}));
    }

    void defaultReceiptAtPrinterWidthWithReadableQr_data()
    {
        QTest::addColumn<double>("paper");
        QTest::addColumn<int>("dots");
        QTest::newRow("80 mm") << 80.0 << 576;
        QTest::newRow("58 mm") << 58.0 << 384;
    }
    void defaultReceiptAtPrinterWidthWithReadableQr()
    {
        QFETCH(double, paper);
        QFETCH(int, dots);
        Json configuration = kiosk::defaultReceiptConfiguration();
        // Stored as a floating-point number, so this also takes the path where the width is not an
        // integer.
        configuration["paper"]["width"] = paper;
        const QString tracking = m_server.url(QStringLiteral("/track/BK-7781?branch=4")).toString();
        ReceiptPaper receipt(configuration, sampleData(tracking), QStringLiteral("en"));
        // layout() has to come before both the capture and texts(); emptyPaintIsNotDrawn shows
        // what a capture without it returns.
        receipt.layout();
        const auto capture =
            kiosk::captureReceipt(&receipt, kiosk::receiptDots(configuration), kiosk::receiptWidth(configuration));
        QVERIFY(capture.error.isEmpty());
        QCOMPARE(capture.image.width(), dots);
        QVERIFY(capture.image.height() > capture.image.width());
        const QStringList texts = receipt.texts();
        for (const char *expected :
             {"Northwind", "Harbour branch", "1 Quay Street", "Jan 15, 2026 · 2:05 PM", "Your number", "A-12",
              "Accounts", "2 ahead of you", "About 5 min wait", "Scan to follow your turn", "Ref.", "BK-7781", "Name",
              "Ada", "Thank you for your visit"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // Reads the QR code back out of the rendered pixels at printer resolution, so a code that
        // is drawn but too coarse or clipped to decode fails here, at 384 dots as well as at 576.
        QCOMPARE(readCodes(capture.image, m_dir.path()), tracking);
    }

    // Covers the translated labels, the date format, the mirrored start edge and the rule for
    // texts without a translation.
    void arabicReceiptRunsRightToLeft()
    {
        ReceiptPaper arabic(kiosk::defaultReceiptConfiguration(), sampleData(QStringLiteral("BK-7781")),
                            QStringLiteral("ar"));
        arabic.layout();
        const QStringList texts = arabic.texts();
        QVERIFY(texts.contains(QStringLiteral("رقمك")));
        QVERIFY(texts.contains(QStringLiteral("امسح الرمز لمتابعة دورك")));
        QVERIFY(texts.contains(QStringLiteral("2 قبلك")));
        // The date in Arabic month names and Latin digits.
        QVERIFY2(texts.contains(QStringLiteral("15 يناير 2026 · 2:05 م")), qPrintable(texts.join(QLatin1Char('|'))));

        // A text at the start edge sits at the left in English and at the right in Arabic; the
        // ticket number is never mirrored.
        const Json start = onlyPart(Json{{"type", "text"}, {"text", "Hi"}, {"align", "start"}});
        // The configuration is the same in both rounds, so the language alone decides the side.
        // The short text must end within the left 30 percent in English and begin beyond 70
        // percent in Arabic.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            ReceiptPaper paper(start, {}, language);
            paper.layout();
            const auto span = inkSpan(kiosk::captureReceipt(&paper, 576, 302).image);
            if (language == QLatin1String("en"))
                QVERIFY2(span.second < 0.3, qPrintable(QString::number(span.second)));
            else
                QVERIFY2(span.first > 0.7, qPrintable(QString::number(span.first)));
        }
        // A text missing in the receipt language prints nothing; no other language stands in.
        ReceiptPaper missing(onlyPart(Json{{"type", "text"}, {"text", {{"en", "Only English"}}}}), {},
                             QStringLiteral("ar"));
        missing.layout();
        QVERIFY(missing.texts().isEmpty());
    }

    void emptyPaintIsNotDrawn()
    {
        ReceiptPaper unlaid(kiosk::defaultReceiptConfiguration(), {}, QStringLiteral("en"));
        // A null paper and one whose layout() was not called must be reported alike: a null image
        // together with the error text, instead of a blank receipt that could go on to the
        // printer.
        for (const ReceiptPaper *paper : std::initializer_list<const ReceiptPaper *>{nullptr, &unlaid}) {
            const auto capture = kiosk::captureReceipt(paper, 576, 302);
            QVERIFY(capture.image.isNull());
            QCOMPARE(capture.error, QStringLiteral("receipt was not drawn"));
        }
    }

    // The drawn size keeps the proportions: 600 x 300 is reduced to 130 wide, and 300 × 130 / 600
    // gives 65. A logo that already fits keeps its 60 x 30.
    void logoFitsItsBoxInGrey_data()
    {
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("shrunk to the medium box") << QSize(600, 300) << QSize(130, 65);
        QTest::newRow("never enlarged") << QSize(60, 30) << QSize(60, 30);
    }
    void logoFitsItsBoxInGrey()
    {
        QFETCH(QSize, natural);
        QFETCH(QSize, drawn);
        ReceiptData data;
        QImage red(natural, QImage::Format_ARGB32);
        red.fill(Qt::red);
        data.logo = kiosk::ReceiptImage{red, QSizeF(natural)};
        ReceiptPaper paper(onlyPart(Json{{"type", "logo"}}), data, QStringLiteral("en"));
        paper.layout();
        // At one dot per pixel the drawn box can be measured directly.
        const QImage image = kiosk::captureReceipt(&paper, 302, 302).image;
        // A default QRect is null, and uniting a null rectangle with another yields the other, so
        // the first pixel that is not white seeds the box and later ones extend it.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    box |= QRect(x, y, 1, 1);
        QCOMPARE(box.size(), drawn);
        const QRgb middle = image.pixel(box.center());
        QCOMPARE(qRed(middle), qGreen(middle));
        // 0.2126 × 255 is 54.2; the tolerance of 1 allows for rounding.
        QVERIFY(qAbs(qRed(middle) - 54) <= 1); // Rec. 709 luma of pure red
    }

    // Without a usable printer page the receipt is centred on the paper: (58 - 44) / 2 = 7 and (80
    // - 68) / 2 = 6. The A4 row must give the same numbers as having no page at all. In the last
    // row a 30 mm page less two 5 mm margins leaves 20 mm, too little for 44, so the 58 mm
    // fallback applies.
    void pageGeometry_data()
    {
        QTest::addColumn<int>("paperMm");
        QTest::addColumn<QSizeF>("format");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("pageWidth");
        QTest::addColumn<double>("receipt");
        QTest::addColumn<double>("left");
        QTest::newRow("58 mm, no printer page") << 58 << QSizeF() << 0.0 << 58.0 << 44.0 << 7.0;
        QTest::newRow("80 mm, no printer page") << 80 << QSizeF() << 0.0 << 80.0 << 68.0 << 6.0;
        QTest::newRow("80 mm page with 3 mm margins") << 80 << QSizeF(80, 200) << 3.0 << 80.0 << 68.0 << 5.0;
        QTest::newRow("A4 is ignored") << 80 << QSizeF(210, 297) << 20.0 << 80.0 << 68.0 << 6.0;
        QTest::newRow("too narrow between margins") << 58 << QSizeF(30, 100) << 5.0 << 58.0 << 44.0 << 7.0;
    }
    void pageGeometry()
    {
        QFETCH(int, paperMm);
        QFETCH(QSizeF, format);
        QFETCH(double, margin);
        // Stays empty for the rows with a default QSizeF, which is invalid because both its sides
        // are -1; that stands for a printer without a page layout.
        std::optional<QPageLayout> layout;
        if (format.isValid())
            layout = QPageLayout(QPageSize(format, QPageSize::Millimeter), QPageLayout::Portrait,
                                 QMarginsF(margin, 4, margin, 4), QPageLayout::Millimeter);
        const auto g = kiosk::receiptPageGeometry(layout, paperMm, QSize(576, 1152));
        QTEST(g.pageWidth, "pageWidth");
        QTEST(g.receiptWidth, "receipt");
        QTEST(g.left, "left");
        // The image is 576 x 1152 dots, twice as high as wide, so the height in millimetres must
        // be twice the receipt width, for example 136 for 68.
        QCOMPARE(g.receiptHeight, g.receiptWidth * 2);
        QCOMPARE(g.pageHeight, g.top + g.receiptHeight + g.bottom);
    }

    // Saves one receipt among 505 older ones and checks the file name, the permissions, the
    // pruning and the PDF page itself, then how saveReceiptFile handles odd names and a folder it
    // can't write.
    void savedWithoutPrinterOwnerOnlyNewestKept()
    {
        const QString docs = m_world.path(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        // 505 older receipts and a file of someone else's.
        for (int i = 0; i < 505; ++i)
            QVERIFY(writeFile(QDir(docs).filePath(QStringLiteral("Ticket_old%1.pdf").arg(i)), "old",
                              QDateTime::currentDateTime().addDays(-1).addSecs(i)));
        // Older than each of the receipts, so pruning by age alone would remove it first; it
        // survives because pruning must look at the name too.
        QVERIFY(writeFile(QDir(docs).filePath(QStringLiteral("notes.pdf")), "mine",
                          QDateTime::currentDateTime().addDays(-2)));

        ReceiptPaper paper(kiosk::defaultReceiptConfiguration(), sampleData(QStringLiteral("BK-7781")),
                           QStringLiteral("en"));
        paper.layout();
        const QImage image = kiosk::captureReceipt(&paper, 576, 302).image;
        // A fixed time makes the file name predictable. The milliseconds are dropped from it and
        // the colons of the time become dashes.
        const QDateTime now(QDate(2026, 5, 1), QTime(10, 22, 33, 456));
        const auto outcome = kiosk::printReceiptImage(image, QStringLiteral("Ticket_A-12"), 80, now, docs);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.result, QDir(docs).filePath(QStringLiteral("Ticket_A-12_2026-05-01T10-22-33.pdf")));
        // Masks out the owner and current-user read and write bits; anything left would be an
        // execute bit or access for group or others.
        QCOMPARE(QFileInfo(outcome.result).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
        QCOMPARE(QDir(docs).entryList({QStringLiteral("Ticket_*.pdf")}).size(), kiosk::kKeptReceipts);
        // Higher numbers have later file times. With the new receipt there are 506 files, and
        // removing old0 to old5 leaves 500, so old5 is the last one removed and old6 the oldest
        // one kept.
        QVERIFY(!QFileInfo::exists(QDir(docs).filePath(QStringLiteral("Ticket_old5.pdf"))));
        QVERIFY(QFileInfo::exists(QDir(docs).filePath(QStringLiteral("Ticket_old6.pdf"))));
        QVERIFY(QFileInfo::exists(QDir(docs).filePath(QStringLiteral("notes.pdf"))));

        // One page, 80 mm wide, holding the receipt's code.
        QProcess info;
        // Needs the pdfinfo tool on the path; if it can't be started, waitForFinished returns
        // false and the test fails there.
        info.start(QStringLiteral("pdfinfo"), {outcome.result});
        QVERIFY(info.waitForFinished(20000));
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(text));
        // The writer keeps page sizes in whole points: 80 mm is 226.77 pt.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ")).match(text);
        QVERIFY2(size.hasMatch(), qPrintable(text));
        QVERIFY2(qAbs(size.captured(1).toDouble() - 80 * 72 / 25.4) < 1, qPrintable(text));

        // The slash, the space and the Arabic letter each become one underscore. The three in a
        // row after the 1 are the space, the letter and the separator before the time.
        const auto odd = kiosk::saveReceiptFile("x", QStringLiteral("Ticket_A/1 ب"), now, docs);
        QCOMPARE(QFileInfo(odd.result).fileName(), QStringLiteral("Ticket_A_1___2026-05-01T10-22-33.pdf"));
        const auto nowhere = kiosk::saveReceiptFile("x", QStringLiteral("Ticket_A"), now,
                                                    unwritablePath(m_world.path(QString()), QStringLiteral("docs")));
        QVERIFY(nowhere.error.startsWith(QStringLiteral("PDF not saved: ")));
    }

    // Loads a logo from each supported kind of source, then goes through sources that must be
    // refused, each leaving one log line with its reason.
    void logoSources()
    {
        const QString assets = m_world.path(QStringLiteral("assets"));
        QVERIFY(writeFile(assets + QStringLiteral("/images/logo.png"), pngOf(QSize(40, 20), Qt::blue)));
        // A valid picture just outside the assets folder. The refusals of the ../ path and of the
        // link below therefore can't be explained by a missing or broken file.
        QVERIFY(writeFile(m_world.path(QStringLiteral("secret.png")), pngOf(QSize(4, 4), Qt::red)));
        QFile::link(m_world.path(QStringLiteral("secret.png")), assets + QStringLiteral("/images/link.png"));
        m_server.setRoute("GET", QStringLiteral("/logo.png"), FakeResponse{200, pngOf(QSize(30, 10), Qt::green)});
        m_server.setRoute("GET", QStringLiteral("/logo.svg"),
                          FakeResponse{200, "<svg xmlns='http://www.w3.org/2000/svg' "
                                            "xmlns:xlink='http://www.w3.org/1999/xlink' width='2000' height='1000'>"
                                            "<image xlink:href='" +
                                                m_server.url(QStringLiteral("/tracker.png")).toEncoded() +
                                                "' width='10' height='10'/>"
                                                "<rect width='2000' height='1000' fill='black'/></svg>"});
        m_server.setRoute("GET", QStringLiteral("/big.png"), FakeResponse{200, QByteArray(11 * 1024 * 1024, 'x')});
        m_server.setRoute("GET", QStringLiteral("/huge.png"), FakeResponse{200, hugeDeclaredPng()});
        kiosk::ReceiptImageOptions options;
        options.assetsFolder = assets;
        const auto load = [&](const QString &source) {
            // waitFor keeps the event loop turning until the coroutine finishes, which lets the
            // server in this same process answer the request.
            return QCoro::waitFor(kiosk::loadReceiptImage(source, options));
        };

        const auto data = load(QStringLiteral("data:image/png;base64,") +
                               QString::fromLatin1(pngOf(QSize(12, 6), Qt::black).toBase64()));
        QVERIFY(data);
        QCOMPARE(data->natural, QSizeF(12, 6));
        const auto asset = load(QStringLiteral("asset:assets/images/logo.png"));
        QVERIFY(asset);
        QCOMPARE(asset->natural, QSizeF(40, 20));
        kiosk::ReceiptImageOptions shipped = options;
        // Points at the staged player, so PLAYER_STAGE_DIR must be set when this test runs; the
        // other options stay as they were.
        shipped.assetsFolder = qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets");
        // The raster copy of the built-in wordmark ships with the player.
        const auto wordmark =
            QCoro::waitFor(kiosk::loadReceiptImage(QStringLiteral("asset:assets/images/Ombrel.png"), shipped));
        QVERIFY(wordmark);
        QVERIFY(wordmark->natural.width() > 2 * wordmark->natural.height());
        const auto http = load(m_server.url(QStringLiteral("/logo.png")).toString());
        QVERIFY(http);
        QCOMPARE(http->natural, QSizeF(30, 10));
        // An SVG keeps its own size and is drawn at three times the scale that fits 540 x 312,
        // without fetching what it refers to.
        const auto svg = load(m_server.url(QStringLiteral("/logo.svg")).toString());
        QVERIFY(svg);
        QCOMPARE(svg->natural, QSizeF(2000, 1000));
        // The fitting scale is the smaller of 540 / 2000 = 0.27 and 312 / 1000 = 0.312. That gives
        // 540 x 270, and three times that is 1620 x 810.
        QCOMPARE(svg->image.size(), QSize(1620, 810));
        // Checked after the SVG has been rendered, since a fetch of the referenced image would
        // have happened by then.
        for (const FakeRequest &request : m_server.requests())
            QVERIFY(request.path != QLatin1String("/tracker.png"));

        const QStringList refused{
            QStringLiteral("asset:assets/../secret.png"),
            QStringLiteral("asset:assets/images/link.png"),
            QStringLiteral("asset:/etc/passwd"),
            QStringLiteral("file:///etc/passwd"),
            QStringLiteral("data:image/png;base64,@@@"),
            m_server.url(QStringLiteral("/missing.png")).toString(),
            m_server.url(QStringLiteral("/big.png")).toString(),
            m_server.url(QStringLiteral("/huge.png")).toString(),
        };
        for (const QString &source : refused) {
            QVERIFY2(!load(source), qPrintable(source));
            // Exactly one line per source, with the source quoted in full, so a refusal is neither
            // silent nor logged twice.
            QCOMPARE(linesWith(QStringLiteral("❗ QMS receipt: logo not loaded (") + source + QStringLiteral("): ")), 1);
        }
        const QString logged = QString::fromUtf8(dayFilesText());
        QVERIFY(logged.contains(QStringLiteral("/missing.png): HTTP 404")));
        // Refused by its declared size before any pixel is decoded.
        QVERIFY(logged.contains(QStringLiteral("/huge.png): the picture is too large (40000 x 40000)")));
    }

    // Queues two receipts with a print function that refuses the first, and checks that the second
    // still prints, in order and with its own paper width and logos.
    void receiptsPrintInOrderPastAFailure()
    {
        m_server.setRoute("GET", QStringLiteral("/company.png"), FakeResponse{200, pngOf(QSize(50, 20), Qt::black)});
        QStringList handed;
        kiosk::ReceiptPrinterOptions options;
        options.absoluteUrl = [this](const QString &url) { return m_server.url(url).toString(); };
        // Replaces real printing. Each call records name, image width in dots and paper width,
        // which is enough to tell both the order and the chosen paper; the list is captured by
        // reference and so must outlive the printer.
        options.print = [&handed](const QImage &image, const QString &name, int paperMm) {
            handed << name + QLatin1Char(' ') + QString::number(image.width()) + QLatin1Char(' ') +
                          QString::number(paperMm);
            // Fails the first job alone. An outcome holds the result first and the error second.
            if (handed.size() == 1)
                return kiosk::ReceiptOutcome{{}, QStringLiteral("the printer refused the job")};
            return kiosk::ReceiptOutcome{QStringLiteral("receipts"), {}};
        };
        const auto missingAsked = [this] {
            qsizetype asked = 0;
            for (const FakeRequest &request : m_server.requests())
                asked += request.path == QLatin1String("/missing.png") ? 1 : 0;
            return asked;
        };
        // The server may already have been asked for this path by logoSources, so the number of
        // requests is compared as a difference.
        const qsizetype askedBefore = missingAsked();
        kiosk::ReceiptPrinter printer(options);
        QSignalSpy idle(&printer, &kiosk::ReceiptPrinter::idle);

        Json withLogos = kiosk::defaultReceiptConfiguration();
        withLogos["paper"]["width"] = 58;
        // The same relative address goes into header and footer, and absoluteUrl turns it into the
        // server's URL, the form in which the log shows it.
        withLogos["header"].push_back(Json{{"type", "logo"}, {"url", "/missing.png"}});
        withLogos["footer"].push_back(Json{{"type", "logo"}, {"url", "/missing.png"}});
        ReceiptData first = sampleData(QStringLiteral("BK-1"));
        first.number = QStringLiteral("A-1");
        ReceiptData second = sampleData(QStringLiteral("BK-2"));
        second.number = QStringLiteral("A-2");
        // A null configuration must still print, at the 80 mm default. The empty last value means
        // no company logo, which accounts for the single warning checked at the end.
        printer.enqueue({Json(), first, QStringLiteral("ar"), QString()});
        printer.enqueue(
            {withLogos, second, QStringLiteral("en"), m_server.url(QStringLiteral("/company.png")).toString()});
        // The checks below need both jobs finished, so the test waits for the idle signal, for up
        // to 20 seconds.
        QVERIFY(idle.wait(20000));

        QCOMPARE(handed, (QStringList{"Ticket_A-1 576 80", "Ticket_A-2 384 58"}));
        QCOMPARE(linesWith(QStringLiteral("❗ QMS receipt: not printed: the printer refused the job")), 1);
        QCOMPARE(linesWith(QStringLiteral("🖨 QMS receipt A-2 → receipts")), 1);
        // The missing logo is asked for once however many parts name it, logged, and the receipt
        // prints without it.
        QCOMPARE(linesWith(QStringLiteral("❗ QMS receipt: logo not loaded (") +
                           m_server.url(QStringLiteral("/missing.png")).toString() + QStringLiteral("): HTTP 404")),
                 1);
        QCOMPARE(missingAsked() - askedBefore, 1);
        QCOMPARE(linesWith(QStringLiteral("🖼 QMS receipt logo: ") +
                           m_server.url(QStringLiteral("/company.png")).toString() + QStringLiteral(" → ok")),
                 1);
        QCOMPARE(linesWith(QStringLiteral("⚠️ QMS receipt: no company logo to print")), 1);
    }
};

// Supplies main() with a Qt application object and runs the slots. The moc output is included
// after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestReceipt)
#include "tst_receipt.moc"
