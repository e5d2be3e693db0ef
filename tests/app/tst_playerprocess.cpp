// Runs the staged player as a process, the way an installation starts it.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestPlayerProcess : public QObject {
    Q_OBJECT

    // A copy of the staged tree with its own configuration asset, and sandboxed user folders.
    struct Installation {
        QTemporaryDir dir;
        QString exe;

        explicit Installation(const QByteArray &configAsset)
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
            dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\nXDG_DOWNLOAD_DIR=\"%1/Downloads\"\n")
                           .arg(dir.path())
                           .toUtf8());
        }

        // Runs until the player quits by itself shortly after its main screen is up.
        QString run()
        {
            QProcess process;
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
            env.insert(QStringLiteral("PLAYER_BENCH"), QStringLiteral("1"));
            env.insert(QStringLiteral("PLAYER_BENCH_EXIT"), QStringLiteral("1"));
            env.insert(QStringLiteral("PLAYER_BENCH_IDLE_MS"), QStringLiteral("100"));
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(exe, {QStringLiteral("--ignored-argument")});
            if (!process.waitForFinished(30'000)) {
                process.kill();
                process.waitForFinished();
            }
            exitCode = process.exitCode();
            return QString::fromUtf8(process.readAll());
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
    };

private Q_SLOTS:
    void startsWritesTheDayLogAndReachesTheMainScreen()
    {
        Installation player(R"({"connectionType":"http","ipAddress":"127.0.0.1","portService":9,"XRealm":"t"})");
        const QString output = player.run();
        QVERIFY2(output.contains(QLatin1String("bench: main-screen-ms=")), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("BOOT ERROR")), qPrintable(output));
        QCOMPARE(player.exitCode, 0);
        static const QRegularExpression record(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? - 🚀 App Started, level: 3$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(record.match(player.dayLog()).hasMatch(), qPrintable(player.dayLog()));
    }

    void brokenConfigurationAssetStillStartsTheShell()
    {
        Installation player("{ not json");
        const QString output = player.run();
        QVERIFY2(output.contains(QLatin1String("BOOT ERROR: ")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("bench: main-screen-ms=")), qPrintable(output));
        QCOMPARE(player.exitCode, 0);
        // The log service comes after the asset, so this run writes no day file.
        QVERIFY(!player.dayLog().contains(QLatin1String("App Started")));
    }
};

QTEST_GUILESS_MAIN(TestPlayerProcess)
#include "tst_playerprocess.moc"
