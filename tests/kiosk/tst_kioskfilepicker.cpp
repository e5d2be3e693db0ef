/*
 * Checks what the upload picker lists, opens and refuses, using real files in a temporary
 * directory. initTestCase writes the files once, and the later slots read them through m_root
 * without changing them. A file kept beside that root serves as the target for attempts to leave
 * it by dot-dot and by symbolic link. Pickers are built from a folder path where they are needed,
 * so the tests share files but no picker. The last test goes through AppConfig, whose state
 * belongs to the process, and resets it.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/appconfig.h"
#include "kiosk/kioskfilepicker.h"
#include "kiosktestfields.h"

using namespace kiosk;

namespace {

// QFile::open does not create directories, so the parent has to be made first, as for docs/id.pdf.
// The file is flushed and closed when the QFile goes out of scope, and empty bytes leave a file of
// length zero.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestKioskFilePicker : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lies one level below m_dir, which is why ../secret.pdf names a file that exists. It is empty
    // until initTestCase has run.
    QString m_root;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("usb"));
        // The extension is in capitals on purpose: the listing asks for pdf and must still find
        // this file.
        writeFile(m_root + QStringLiteral("/scan.PDF"), "%PDF-1.4");
        writeFile(m_root + QStringLiteral("/notes.txt"), "notes");
        writeFile(m_root + QStringLiteral("/empty.pdf"), "");
        writeFile(m_root + QStringLiteral("/docs/id.pdf"), "id");
        // The file outside really exists, so a refusal to open it cannot be put down to a wrong
        // path.
        writeFile(m_dir.filePath(QStringLiteral("secret.pdf")), "secret");
        // 30 MB without writing them: the picker must refuse it by its size alone.
        QFile big(m_root + QStringLiteral("/big.pdf"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Setting the length gives 31,457,280 bytes, above the default limit of 26,214,400,
        // without any content being written.
        QVERIFY(big.resize(30LL * 1024 * 1024));
        big.close();
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("secret.pdf")), m_root + QStringLiteral("/link.pdf")));
        // This link leads to the parent of the root, so up/secret.pdf reaches the outside file and
        // up/usb leads back to the root itself. Code that followed it while walking the folder
        // would go round in circles.
        QVERIFY(QFile::link(m_dir.path(), m_root + QStringLiteral("/up")));
    }

    void listsOnlyWhatLiesInside()
    {
        const KioskFilePicker picker(m_root);
        QStringList shown;
        // The filter applies to files and not to folders: notes.txt drops out while docs stays.
        // The slash added to folders lets one string check names, order and kind together.
        for (const auto &entry : picker.list(QString(), {QStringLiteral("pdf")}))
            shown << entry.path + (entry.isFolder ? QStringLiteral("/") : QString());
        // Folders first; the links that lead out of the folder are not offered.
        QCOMPARE(shown.join(QLatin1Char(' ')), QStringLiteral("docs/ big.pdf empty.pdf scan.PDF"));
        // An empty list of extensions means no filter; it does not mean that nothing matches.
        QCOMPARE(picker.list(QStringLiteral("docs"), {}).size(), size_t(1));
        // Both paths lead to a directory that has entries, so an empty result shows that the
        // picker declined to list it.
        QVERIFY(picker.list(QStringLiteral(".."), {}).empty());
        QVERIFY(picker.list(QStringLiteral("up"), {}).empty());
    }

    // The refusal is passed as an int, a type the data table handles without further declaration.
    // In the refused rows the bytes stay empty and are not compared.
    void open_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QByteArray>("bytes");
        const qint64 limit = KioskFilePicker::kDefaultSizeLimit;
        using R = KioskFilePicker::Refusal;
        QTest::newRow("a file inside") << "scan.PDF" << limit << int(R::none) << QByteArray("%PDF-1.4");
        QTest::newRow("a file in a sub-folder") << "docs/id.pdf" << limit << int(R::none) << QByteArray("id");
        // The decision rests on where the path ends up, not on whether it contains dot-dot: this
        // one resolves to scan.PDF in the root and is opened.
        QTest::newRow("dot-dot that stays inside")
            << "docs/../scan.PDF" << limit << int(R::none) << QByteArray("%PDF-1.4");
        QTest::newRow("dot-dot out of the folder") << "../secret.pdf" << limit << int(R::outside) << QByteArray();
        QTest::newRow("an absolute path elsewhere") << "/etc/passwd" << limit << int(R::outside) << QByteArray();
        QTest::newRow("a link out of the folder") << "link.pdf" << limit << int(R::outside) << QByteArray();
        QTest::newRow("through a linked folder") << "up/secret.pdf" << limit << int(R::outside) << QByteArray();
        // System calls end a file name at the first NUL, so this name could otherwise open
        // scan.PDF while being a different string. It must be refused.
        QTest::newRow("a name with NUL") << QString("scan.PDF") + QChar(0) << limit << int(R::outside) << QByteArray();
        // An absent file gets the same answer as one outside the folder, so the result does not
        // tell the two cases apart.
        QTest::newRow("missing") << "nope.pdf" << limit << int(R::outside) << QByteArray();
        QTest::newRow("a folder") << "docs" << limit << int(R::notAFile) << QByteArray();
        QTest::newRow("30 MB over the default limit") << "big.pdf" << limit << int(R::tooLarge) << QByteArray();
        // The file holds 8 bytes against a limit of 3, which shows that the limit passed in is the
        // one applied, even far below the default.
        QTest::newRow("above a field's own limit") << "scan.PDF" << qint64(3) << int(R::tooLarge) << QByteArray();
        QTest::newRow("an empty file") << "empty.pdf" << limit << int(R::empty) << QByteArray();
    }

    void open()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(int, refusal);
        QFETCH(QByteArray, bytes);
        const auto pick = KioskFilePicker(m_root).open(path, limit);
        QCOMPARE(int(pick.refusal), refusal);
        // A file is handed over exactly when the refusal is none, so callers may test either one.
        QCOMPARE(pick.file.has_value(), refusal == int(KioskFilePicker::Refusal::none));
        if (pick.file) {
            QCOMPARE(pick.file->bytes, bytes);
            // The name is the last part of the requested path, so docs/../scan.PDF is reported as
            // scan.PDF.
            QCOMPARE(pick.file->fileName, QFileInfo(path).fileName());
        }
        // The size is filled in even though the file is refused. The other row that is too large
        // has 8 bytes, hence the check on the path.
        if (refusal == int(KioskFilePicker::Refusal::tooLarge) && path == QLatin1String("big.pdf"))
            QCOMPARE(pick.size, 30LL * 1024 * 1024);
    }

    // The folder is never created, as with a drive that is not plugged in. Listing and opening
    // must both cope without a prior call to isAvailable().
    void aMissingFolderOffersNothing()
    {
        const KioskFilePicker picker(m_dir.filePath(QStringLiteral("not-mounted")));
        QVERIFY(!picker.isAvailable());
        QVERIFY(picker.list(QString(), {}).empty());
        QCOMPARE(picker.open(QStringLiteral("scan.PDF"), 100).refusal, KioskFilePicker::Refusal::outside);
    }

    // The fields are written with single quotes, which dq turns into proper JSON. The rule's value
    // arrives as text, so '1048576' has to be converted to a number first.
    void sizeLimit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("no rule: 25 MB") << "{'fieldType':'FILE'}" << qint64(25 * 1024 * 1024);
        QTest::newRow("the field's rule")
            << "{'validations':[{'ruleCode':'MAX_FILE_SIZE','ruleValue':'1048576'}]}" << qint64(1048576);
        // Qt's conversion to double accepts inf as a number, so a successful conversion alone is
        // not enough to take the value as a limit.
        QTest::newRow("a rule that is no number: 25 MB")
            << "{'validations':[{'ruleCode':'MAX_FILE_SIZE','ruleValue':'inf'}]}" << qint64(25 * 1024 * 1024);
    }

    void sizeLimit()
    {
        QFETCH(QString, field);
        QFETCH(qint64, limit);
        QCOMPARE(KioskFilePicker::sizeLimitFor(fieldFrom(dq(field.toUtf8().constData()))), limit);
    }

    void folderFromTheConfiguration()
    {
        QTemporaryDir config;
        const QString path = config.filePath(QStringLiteral("config.json"));
        writeFile(path, QStringLiteral("{\"kioskUploadFolder\": \"%1\"}").arg(m_root).toUtf8());
        // A load that succeeds returns no value.
        QCOMPARE(AppConfig::load(path), std::nullopt);
        QCOMPARE(KioskFilePicker::fromConfiguration().folder(), m_root);
        // The reset has to come before the next lookup: without a configured folder the picker
        // falls back to the one for removable media.
        AppConfig::resetForTests();
        const QString fallback = KioskFilePicker::fromConfiguration().folder();
        QCOMPARE(fallback, KioskFilePicker::removableMediaFolder());
        // Linux distributions mount removable media under either of these directories, so the test
        // accepts both.
        QVERIFY(fallback.startsWith(QLatin1String("/media/")) || fallback.startsWith(QLatin1String("/run/media/")));
    }
};

QTEST_GUILESS_MAIN(TestKioskFilePicker)
#include "tst_kioskfilepicker.moc"
