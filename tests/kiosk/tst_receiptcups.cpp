/*
 * Captures a kiosk receipt as an image, prints it through a private CUPS server and examines the
 * bytes that the queue stores. The server is started once for the whole class and shared by both
 * tests, so output files and the default queue carry over from one test to the next. The first
 * test follows a single receipt from layout to a QR code decoded from the PDF. The second prints
 * repeatedly and moves the default queue in between. The external tools pdfinfo, pdftoppm, zbarimg
 * and lpadmin must be installed.
 */
#include <QtTest>

#include <QProcess>

#include "fakes/privateprintserver.h"
#include "fakes/testsupport.h"
#include "kiosk/receiptpaper.h"
#include "kiosk/receiptprint.h"

using Json = nlohmann::ordered_json;

namespace {

// Gives an empty string when the program can't start or runs past 30 seconds, so a missing tool
// shows up as a failed comparison in the caller. The exit code and standard error are not looked
// at.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Printing through a print server of the test's own, whose one raw queue keeps what it gets.
class TestReceiptCups : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first, while the directory it was started in
    // still exists.
    PrivatePrintServer m_cups;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Before the first printing call of the process: it keeps the server it finds first.
        QVERIFY2(m_cups.start(m_dir.filePath(QStringLiteral("cups"))), qPrintable(m_cups.why()));
    }
    void cleanupTestCase() { m_cups.stop(); }

    void receiptReachesTheQueueAsOnePagePdf()
    {
        const QString tracking = QStringLiteral("http://127.0.0.1:9/track/BK-7781");
        kiosk::ReceiptData data;
        data.number = QStringLiteral("A-12");
        data.issuedAt = QDateTime(QDate(2026, 1, 15), QTime(9, 30));
        data.service = QStringLiteral("Accounts");
        data.qrText = tracking;
        kiosk::ReceiptPaper paper(kiosk::defaultReceiptConfiguration(), data, QStringLiteral("en"));
        paper.layout();
        const auto capture = kiosk::captureReceipt(&paper, 576, 302);
        QVERIFY(capture.error.isEmpty());

        // The test never creates this folder, so its absence after printing shows that the receipt
        // went to the queue and not into a file there.
        const QString docs = m_dir.filePath(QStringLiteral("Documents"));
        const auto outcome = kiosk::printReceiptImage(capture.image, QStringLiteral("Ticket_A-12"), 80,
                                                      QDateTime::currentDateTime(), docs);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.result, QStringLiteral("receipts"));
        QVERIFY(!QFileInfo::exists(docs));

        // The stored job may appear after the print call has returned, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_cups.outputPath()), 20000);
        const QByteArray printed = readAll(m_cups.outputPath());
        QVERIFY2(printed.startsWith("%PDF"), printed.left(16).constData());
        const QString info = run(QStringLiteral("pdfinfo"), {m_cups.outputPath()});
        // The newline in the pattern keeps counts such as 10 or 12 from passing as 1.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        // pdfinfo reports points, 72 to the inch: 80 mm is 80 * 72 / 25.4, about 226.8, and one
        // point of rounding is allowed.
        QVERIFY2(qAbs(size.captured(1).toDouble() - 80 * 72 / 25.4) < 1, qPrintable(info));

        // The page holds the receipt: its code reads back from the printed file.
        const QString page = m_dir.filePath(QStringLiteral("page"));
        // With -singlefile the output name gets no page number, so the image is exactly page.png,
        // as the next step expects.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), m_cups.outputPath(), page});
        // --raw leaves out the code type before the text, and trimmed() drops the line end.
        QCOMPARE(run(QStringLiteral("zbarimg"),
                     {QStringLiteral("--quiet"), QStringLiteral("--raw"), page + QStringLiteral(".png")})
                     .trimmed(),
                 tracking);
    }

    // The printer found for one receipt serves the next ones, until the print service would
    // choose another: then the receipt goes there.
    void laterReceiptsFollowTheDefaultPrinter()
    {
        kiosk::ReceiptPaper paper(kiosk::defaultReceiptConfiguration(), kiosk::ReceiptData{}, QStringLiteral("en"));
        paper.layout();
        const QImage image = kiosk::captureReceipt(&paper, 576, 302).image;
        QVERIFY(!image.isNull());
        const auto print = [&] {
            return kiosk::printReceiptImage(image, QStringLiteral("Ticket_B-7"), 80, QDateTime::currentDateTime(),
                                            m_dir.filePath(QStringLiteral("Documents")));
        };
        // Waits for the file before reading it; on a timeout the read is skipped and the result is
        // false.
        const auto printedTo = [](const QString &path) {
            return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 20000) && readAll(path).startsWith("%PDF");
        };
        // The output of an earlier print would satisfy the wait at once, so it is removed before
        // each pass.
        for (int i = 0; i < 2; ++i) {
            QFile::remove(m_cups.outputPath());
            const auto outcome = print();
            QVERIFY2(outcome.ok(), qPrintable(outcome.error));
            QCOMPARE(outcome.result, QStringLiteral("receipts"));
            QVERIFY(printedTo(m_cups.outputPath()));
        }

        const QString front = QFileInfo(m_cups.outputPath()).absolutePath() + QStringLiteral("/front.bin");
        const QString socket = m_cups.socketPath();
        // -h directs lpadmin to the private server instead of the system's own. -E has to follow
        // -p: there it enables the queue and lets it accept jobs, while before -p it would ask for
        // encryption.
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                   {QStringLiteral("-h"), socket, QStringLiteral("-p"), QStringLiteral("front"),
                                    QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("receiptfile:") + front,
                                    QStringLiteral("-m"), QStringLiteral("raw")}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                   {QStringLiteral("-h"), socket, QStringLiteral("-d"), QStringLiteral("front")}),
                 0);
        const auto outcome = print();
        // The default goes back to receipts before the checks, because a failing QVERIFY leaves
        // the function at once.
        QProcess::execute(QStringLiteral("lpadmin"),
                          {QStringLiteral("-h"), socket, QStringLiteral("-d"), QStringLiteral("receipts")});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.result, QStringLiteral("front"));
        QVERIFY(printedTo(front));
    }
};

QTEST_MAIN(TestReceiptCups)
#include "tst_receiptcups.moc"
