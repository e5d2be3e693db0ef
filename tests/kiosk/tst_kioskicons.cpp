/*
 * Checks how the icon set reads its document, which strings it accepts as icon names, and the text
 * forms of several kiosk enums. The loading tests write a small document to a temporary directory,
 * pass its path to LucideIconSet and then ask for icons by name. The set is shared by the whole
 * process and sticks to its first load, so the tests depend on the reset that runs between them.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "kiosk/kioskenums.h"
#include "kiosk/lucideiconset.h"

using namespace kiosk;

class TestKioskIcons : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The file name comes from a hash of the text, so two documents in one test do not overwrite
    // each other. The file is closed on return, so the content is on disk before the caller loads
    // it.
    QString document(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QString::number(qHash(text)) + QStringLiteral(".json"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }

private Q_SLOTS:
    // QtTest runs this after each test function and each data row, failed ones included. Without
    // it the second row of brokenDocuments would find the set already loaded and prove nothing.
    void cleanup() { LucideIconSet::resetForTests(); }

    void loadsOncePerProcess()
    {
        // The entry with the number 5 is skipped by itself; the valid icon beside it must still
        // load.
        LucideIconSet::load(document("{\"icons\": {\"calendar-days\": \"<path d=\\\"M8 2v4\\\"/>\", \"bad\": 5}}"));
        QCOMPARE(LucideIconSet::paths(QStringLiteral("calendar-days")), QStringLiteral("<path d=\"M8 2v4\"/>"));
        QCOMPARE(LucideIconSet::paths(QStringLiteral("bad")), std::nullopt);
        // A later load keeps what the first one read.
        LucideIconSet::load(document("{\"icons\": {\"other\": \"<path/>\"}}"));
        QCOMPARE(LucideIconSet::paths(QStringLiteral("other")), std::nullopt);
    }

    // The first text is cut off before its closing braces, though the icon in it is complete:
    // nothing may be taken from a document that does not parse.
    void brokenDocuments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{\"icons\": {\"0\": \"<path/>\"");
        // The lookup uses the name 0 because that is the index of this array's element, which must
        // not pass for an icon's name.
        QTest::newRow("icons not an object") << QByteArray("{\"icons\": [\"<path/>\"]}");
        QTest::newRow("not an object") << QByteArray("[1]");
    }

    void brokenDocuments()
    {
        QFETCH(QByteArray, text);
        LucideIconSet::load(document(text));
        QCOMPARE(LucideIconSet::paths(QStringLiteral("0")), std::nullopt);
    }

    void missingDocument()
    {
        LucideIconSet::load(m_dir.filePath(QStringLiteral("missing.json")));
        QCOMPARE(LucideIconSet::paths(QStringLiteral("calendar-days")), std::nullopt);
    }

    // A name consists of lower-case letters and digits in groups joined by single hyphens, so a
    // hyphen needs a group on either side.
    void names_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isName");
        QTest::newRow("words and digits") << "calendar-days" << true;
        QTest::newRow("one word") << "a1" << true;
        QTest::newRow("capital") << "Calendar" << false;
        QTest::newRow("underscore") << "calendar_days" << false;
        QTest::newRow("double hyphen") << "a--b" << false;
        QTest::newRow("trailing hyphen") << "a-" << false;
        QTest::newRow("leading hyphen") << "-a" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a file name") << "icon.svg" << false;
    }

    void names()
    {
        QFETCH(QString, text);
        QFETCH(bool, isName);
        QCOMPARE(LucideIconSet::isLucideName(text), isName);
    }

    void textForms()
    {
        QCOMPARE(toText(KioskStep::requiredData), QStringLiteral("KioskStep.requiredData"));
        QCOMPARE(toText(KioskLiveAction::backInService), QStringLiteral("KioskLiveAction.backInService"));
        // delete is a C++ keyword and cannot name an enumerator, so the text form differs from the
        // identifier here.
        QCOMPARE(toText(KioskIcon::deleteIcon), QStringLiteral("KioskIcon.delete"));
        QCOMPARE(toText(KioskIcon::layers), QStringLiteral("KioskIcon.layers"));
        QCOMPARE(iconMarkup(KioskIcon::clock),
                 QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"M12 6v6l4 2\"/>"));
        QVERIFY(iconMarkup(KioskIcon::calendarCheck)
                    .contains(QLatin1String("<rect width=\"18\" height=\"18\" x=\"3\" y=\"4\" rx=\"2\"/>")));
        // Steps are compared by their order of declaration, so moving an enumerator changes the
        // result of such comparisons.
        QVERIFY(KioskStep::welcome < KioskStep::booking);
    }
};

QTEST_GUILESS_MAIN(TestKioskIcons)
#include "tst_kioskicons.moc"
