// The restart: the given executable by its absolute path with the kept arguments, or a failure
// the caller can show.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "core/apprestart.h"

class TestAppRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsTheProgramWithTheKeptArguments()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("args.txt"));
        // The shell stands in for the player: it writes each argument it got on a line of its own.
        AppRestart::setArguments({QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$@\" > \"$0\""), out,
                                  QStringLiteral("a b"), QStringLiteral("c")});
        QVERIFY(AppRestart::restartAs(QStringLiteral("/bin/sh")));
        QTRY_VERIFY(QFile::exists(out) && QFile(out).size() > 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("a b\nc\n"));
    }

    void reportsAFailureToTheCaller_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("a program that does not exist") << QStringLiteral("/nonexistent/Vitrana");
        QTest::newRow("a bare name is never looked up on PATH") << QStringLiteral("sh");
        QTest::newRow("no program") << QString();
    }

    void reportsAFailureToTheCaller()
    {
        QFETCH(QString, program);
        AppRestart::setArguments({QStringLiteral("x")});
        QVERIFY(!AppRestart::restartAs(program));
        QCOMPARE(AppRestart::arguments(), QStringList{QStringLiteral("x")});
    }
};

QTEST_GUILESS_MAIN(TestAppRestart)
#include "tst_apprestart.moc"
