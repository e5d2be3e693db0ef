#include <QtTest>

#include <QDir>
#include <QRawFont>

#include "kiosk/kiosklanguages.h"

using namespace kiosk;

// The weights the kiosk's weight matching counts on are the weights of the font files staged in
// assets/fonts: a family or weight missing there would be drawn in a synthesised or substituted face.
class TestKioskFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stagedWeights_data()
    {
        QTest::addColumn<QString>("family");
        for (const char *family : {"Inter", "Noto Sans Arabic", "Arimo", "Tinos", "Cousine"})
            QTest::newRow(family) << QString::fromLatin1(family);
    }

    void stagedWeights()
    {
        QFETCH(QString, family);
        const QDir folder(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        QList<int> staged;
        for (const QString &name : folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files)) {
            const QRawFont font(folder.filePath(name), 12);
            QVERIFY2(font.isValid(), qPrintable(name));
            // The weight class as the file states it (OS/2 usWeightClass, big-endian at offset 4).
            const QByteArray os2 = font.fontTable("OS/2");
            QVERIFY2(os2.size() >= 6, qPrintable(name));
            const int weightClass = (quint8(os2[4]) << 8) | quint8(os2[5]);
            if (font.familyName() == family && font.style() == QFont::StyleNormal)
                staged.append(weightClass);
        }
        std::sort(staged.begin(), staged.end());
        QCOMPARE(staged, carriedWeights(family));
    }
};

QTEST_MAIN(TestKioskFonts)
#include "tst_kioskfonts.moc"
