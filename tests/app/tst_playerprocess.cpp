// Runs the staged player as a process, the way an installation starts it.
#include <QtTest>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "fakes/fakemanagementserver.h"

class TestPlayerProcess : public QObject {
    Q_OBJECT

    // A copy of the staged tree with its own configuration asset, and sandboxed user folders.
    struct Installation {
        QTemporaryDir dir;
        QString exe;

        // documents: the user's documents folder, inside the installation's folder.
        explicit Installation(const QByteArray &configAsset, const QString &documents = QStringLiteral("Documents"))
        {
            const QString stage = qEnvironmentVariable("PLAYER_STAGE_DIR");
            QDir root(dir.path());
            root.mkpath(QStringLiteral("player/data"));
            root.mkpath(QStringLiteral("player/assets/config"));
            exe = root.filePath(QStringLiteral("player/Vitrana"));
            QFile::copy(stage + QStringLiteral("/Vitrana"), exe);
            QFile::link(stage + QStringLiteral("/data/app.so"), root.filePath(QStringLiteral("player/data/app.so")));
            QFile asset(root.filePath(QStringLiteral("player/assets/config/Ombrel-config.json")));
            asset.open(QIODevice::WriteOnly);
            asset.write(configAsset);
            for (const char *sub : {"config", "data", "Documents", "Downloads", "runtime"})
                root.mkpath(QString::fromLatin1(sub));
            QFile dirs(root.filePath(QStringLiteral("config/user-dirs.dirs")));
            dirs.open(QIODevice::WriteOnly);
            dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/%2\"\nXDG_DOWNLOAD_DIR=\"%1/Downloads\"\n")
                           .arg(dir.path(), documents)
                           .toUtf8());
        }

        // Runs until the player quits by itself idleMs after its main screen is up. The event loop
        // runs meanwhile, so that a fake server in this process can answer.
        QString run(int idleMs = 100)
        {
            QProcess process;
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
            env.insert(QStringLiteral("PLAYER_BENCH"), QStringLiteral("1"));
            env.insert(QStringLiteral("PLAYER_BENCH_EXIT"), QStringLiteral("1"));
            env.insert(QStringLiteral("PLAYER_BENCH_IDLE_MS"), QString::number(idleMs));
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::MergedChannels);
            QSignalSpy finished(&process, &QProcess::finished);
            process.start(exe, {QStringLiteral("--ignored-argument")});
            if (!finished.wait(30'000)) {
                process.kill();
                process.waitForFinished();
                hung = true;
            }
            exitCode = process.exitCode();
            return QString::fromUtf8(process.readAll());
        }

        QString preferences() const
        {
            QFile f(dir.filePath(QStringLiteral("data/Vitrana/Vitrana/preferences.json")));
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll());
        }

        QString dayLog() const
        {
            QDir logs(dir.filePath(QStringLiteral("Documents/logs")));
            const auto files = logs.entryList({QStringLiteral("vitrana_logs_*.txt")}, QDir::Files);
            if (files.isEmpty())
                return QString();
            QFile f(logs.filePath(files.first()));
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll());
        }

        int exitCode = -1;
        bool hung = false;
    };

private Q_SLOTS:
    void startsWritesTheDayLogAndReachesTheMainScreen()
    {
        Installation player(R"({"connectionType":"http","ipAddress":"127.0.0.1","portService":9,"XRealm":"t"})");
        const QString output = player.run();
        QVERIFY2(output.contains(QLatin1String("bench: main-screen-ms=")), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("BOOT ERROR")), qPrintable(output));
        // The tail of the output holds a sanitizer's report when the player's run failed one.
        QVERIFY2(player.exitCode == 0, qPrintable(output.right(6000)));
        static const QRegularExpression record(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? - 🚀 App Started, level: 3$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(record.match(player.dayLog()).hasMatch(), qPrintable(player.dayLog()));
    }

    // A picture loaded over the network starts the image reader; the player must still quit.
    void quitsAfterShowingThePairingPicture()
    {
        QTemporaryDir served;
        QImage(64, 64, QImage::Format_RGB32).save(served.filePath(QStringLiteral("REG-1.png")));
        FakeManagementServer server;
        QVERIFY(server.listen());
        server.setStaticDir(served.path(), QStringLiteral("/qr"));
        server.setRegistration(QStringLiteral("REG-1"), QStringLiteral("/qr/REG-1.png"), QStringLiteral("key"));
        const QString port = QString::number(server.port());
        QJsonObject config;
        config.insert(QStringLiteral("connectionType"), QStringLiteral("http"));
        config.insert(QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1"));
        config.insert(QStringLiteral("portService"), port);
        config.insert(QStringLiteral("XRealm"), QStringLiteral("t"));
        config.insert(QStringLiteral("internetProbeHost"), QStringLiteral("http://127.0.0.1:%1/health").arg(port));
        Installation player(QJsonDocument(config).toJson());
        const QString output = player.run(4000);
        QVERIFY2(!server.requests("GET", QStringLiteral("/qr/REG-1.png")).isEmpty(), qPrintable(output));
        QVERIFY2(!player.hung, "the player did not quit");
        // The tail of the output holds a sanitizer's report when the player's run failed one.
        QVERIFY2(player.exitCode == 0, qPrintable(output.right(6000)));
    }

    // A documents folder that cannot be made (its parent is a plain file, which stops root too)
    // leaves the player without a durable store; the steps after it still run.
    void startsWithoutADurableStoreWhenTheDocumentsFolderCannotBeMade()
    {
        Installation player(R"({"connectionType":"http","ipAddress":"127.0.0.1","portService":9,"XRealm":"t"})",
                            QStringLiteral("blocker/Documents"));
        QFile blocker(player.dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString output = player.run();
        QVERIFY2(!output.contains(QLatin1String("BOOT ERROR")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("Record store could not be opened")), qPrintable(output));
        // The steps after it ran: the configuration and the log service (console-only: its folder
        // cannot be made either), the orientation and the survey queue (which has no box to open).
        for (const char *line :
             {"Log init error: cannot create the folder", "until it opens, survey submissions are kept in memory",
              "Orientation at startup", "SurveySubmissionQueue init failed"})
            QVERIFY2(output.contains(QString::fromUtf8(line)), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("bench: main-screen-ms=")), qPrintable(output));
        QCOMPARE(player.exitCode, 0);
        // The device event waits in the queue until the screen can send it.
        QVERIFY2(player.preferences().contains(QLatin1String("Record store unavailable")),
                 qPrintable(player.preferences()));
    }

    void brokenConfigurationAssetStillStartsTheShell()
    {
        Installation player("{ not json");
        const QString output = player.run();
        QVERIFY2(output.contains(QLatin1String("BOOT ERROR: ")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("bench: main-screen-ms=")), qPrintable(output));
        // The tail of the output holds a sanitizer's report when the player's run failed one.
        QVERIFY2(player.exitCode == 0, qPrintable(output.right(6000)));
        // The log service comes after the asset, so this run writes no day file.
        QVERIFY(!player.dayLog().contains(QLatin1String("App Started")));
    }
};

QTEST_GUILESS_MAIN(TestPlayerProcess)
#include "tst_playerprocess.moc"
