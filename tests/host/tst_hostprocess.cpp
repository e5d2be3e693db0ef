// The real host started as a process over a stand-in application that writes down what it got.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class TestHostProcess : public QObject {
    Q_OBJECT

    // The host copied into a folder of its own with the given library as data/app.so (none when empty),
    // and the root view the stand-in loads.
    struct Installation {
        QTemporaryDir dir;
        // The run goes through this copy, so the host looks for data/app.so beside it and not in
        // the stage folder.
        QString exe;
        QString recordPath;
        QString rootPath;

        explicit Installation(const QString &library = QStringLiteral(STUB_APP))
        {
            QDir root(dir.path());
            // QFile::copy creates no folders, so the path has to exist before the host and the
            // library are copied into it.
            root.mkpath(QStringLiteral("player/data"));
            exe = root.filePath(QStringLiteral("player/Vitrana"));
            // PLAYER_STAGE_DIR must name the folder that holds the host. The copy keeps the file's
            // permissions, so it stays executable.
            QFile::copy(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/Vitrana"), exe);
            if (!library.isEmpty())
                QFile::copy(library, root.filePath(QStringLiteral("player/data/app.so")));
            recordPath = root.filePath(QStringLiteral("record.txt"));
            rootPath = root.filePath(QStringLiteral("Root.qml"));
            QFile qml(rootPath);
            qml.open(QIODevice::WriteOnly);
            qml.write("import QtQuick\nWindow { title: \"Stub root\"; width: 200; height: 100; visible: false\n"
                      "    Rectangle { anchors.fill: parent; color: \"red\" } }\n");
        }

        // Runs the host through the shell, so that argument bytes that are not UTF-8 reach it as they are.
        int run(const QString &shellArguments = QString(), const QString &mode = QString())
        {
            QProcess process;
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VITRANA_STUB_RECORD"), recordPath);
            env.insert(QStringLiteral("VITRANA_STUB_ROOT"), rootPath);
            env.insert(QStringLiteral("VITRANA_STUB_MODE"), mode);
            process.setProcessEnvironment(env);
            // A file, not a pipe: a restarted process still writes after this one has gone.
            const QString outputPath = dir.filePath(QStringLiteral("output.txt"));
            // Errors go to the same file as the normal output, so a test finds the host's messages
            // in one text.
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.setStandardOutputFile(outputPath);
            // The shell receives the path as $0 and replaces itself with the host through exec, so
            // the exit code and a kill concern the host itself. The arguments are pasted in
            // unquoted: the caller writes them in shell syntax, quotes and printf substitutions
            // included.
            process.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + shellArguments, exe});
            // A host that hangs is killed after 30 s. The second wait collects it, so that the
            // exit status below is settled.
            if (!process.waitForFinished(30'000)) {
                process.kill();
                process.waitForFinished();
            }
            QFile outputFile(outputPath);
            outputFile.open(QIODevice::ReadOnly);
            // Read once, when the started process has ended; what a restarted process prints later
            // is not in it.
            output = QString::fromUtf8(outputFile.readAll());
            // A crash or a kill gives -1, which matches neither of the codes the tests expect, 0
            // and 1.
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }

        QStringList record() const
        {
            QFile file(recordPath);
            if (!file.open(QIODevice::ReadOnly))
                return {};
            return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }

        QString output;
    };

    static QString services()
    {
        return QStringLiteral("[\"vitrana_audio_player\",\"vitrana_network_connectivity\","
                              "\"vitrana_multiple_windows\",\"vitrana_web_view\",\"vitrana_time_zone\","
                              "\"vitrana_text_to_speech\",\"vitrana_geolocation\",\"vitrana_media_libraries\","
                              "\"vitrana_media_video_output\",\"vitrana_permissions\",\"vitrana_printing\","
                              "\"vitrana_app_restart\",\"vitrana_screen_info\",\"vitrana_url_launcher\","
                              "\"vitrana_volume_control\",\"vitrana_window_manager\"]");
    }

private Q_SLOTS:
    void handsTheArgumentsOn_data()
    {
        QTest::addColumn<QString>("shellArguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only the program's name gives an empty list") << QString() << QStringLiteral("[]");
        QTest::newRow("a quoted argument with a space stays one")
            << QStringLiteral("\"a b\" c") << QStringLiteral("[\"a b\",\"c\"]");
        QTest::newRow("UTF-8 beyond ASCII is kept") << QStringLiteral("\"é€\"") << QStringLiteral("[\"é€\"]");
        // The octal escape reaches the shell's printf, which makes the byte 0xFF. The whole
        // argument becomes empty, its "x" too, but it keeps its place, so "c" stays third.
        QTest::newRow("a byte that is not UTF-8 gives the empty text in its place")
            << QStringLiteral("a \"$(printf 'x\\377')\" c") << QStringLiteral("[\"a\",\"\",\"c\"]");
        // The bytes C0 AF would spell "/" in two bytes where one is enough.
        QTest::newRow("an overlong form is not UTF-8")
            << QStringLiteral("\"$(printf '\\300\\257')\" c") << QStringLiteral("[\"\",\"c\"]");
        // The bytes ED A0 80 would encode U+D800, a surrogate, which UTF-8 excludes.
        QTest::newRow("an encoded surrogate is not UTF-8")
            << QStringLiteral("\"$(printf '\\355\\240\\200')\"") << QStringLiteral("[\"\"]");
    }

    void handsTheArgumentsOn()
    {
        QFETCH(QString, shellArguments);
        QFETCH(QString, expected);
        Installation host;
        QCOMPARE(host.run(shellArguments), 0);
        const QStringList record = host.record();
        QVERIFY2(!record.isEmpty(), qPrintable(host.output));
        // Only the first line matters here; the order of the others has its own test.
        QCOMPARE(record.first(), QStringLiteral("arguments ") + expected);
    }

    // The services come first, then the root view, then the window, shown once with the host's title
    // and place; closing it ends the process with 0 after the application has shut down.
    void startsInOrderAndEndsWithZeroAfterAClose()
    {
        Installation host;
        QCOMPARE(host.run(), 0);
        const QStringList expected{
            QStringLiteral("arguments []"),
            QStringLiteral("view %1 visible=no").arg(services()),
            QStringLiteral("shown %1 services=16 title=Vitrana geometry=10,10,1280x720").arg(services()),
            QStringLiteral("first frame"),
            QStringLiteral("shutdown"),
        };
        // The whole list is compared, so a second "shown" or a line out of order fails as well.
        QCOMPARE(host.record(), expected);
    }

    void failedStartsExitWithOneAndShowNoWindow_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("rootView");
        QTest::addColumn<QString>("said");
        QTest::newRow("no application library") << QString() << true << QStringLiteral("Cannot load");
        QTest::newRow("no entry point") << QStringLiteral(STUB_APP_NOENTRY) << true
                                        << QStringLiteral("has no entry point");
        QTest::newRow("no root view") << QStringLiteral(STUB_APP) << false << QString();
    }

    void failedStartsExitWithOneAndShowNoWindow()
    {
        QFETCH(QString, library);
        QFETCH(bool, rootView);
        QFETCH(QString, said);
        Installation host(library);
        if (!rootView)
            QFile::remove(host.rootPath);
        QCOMPARE(host.run(QStringLiteral("x")), 1);
        QVERIFY2(host.output.contains(said), qPrintable(host.output));
        for (const QString &line : host.record())
            QVERIFY2(!line.startsWith(QLatin1String("shown")), qPrintable(line));
        if (!rootView)
            QCOMPARE(host.record(), QStringList({QStringLiteral("arguments [\"x\"]"), QStringLiteral("no view")}));
    }

    // The restart starts the same executable again with the same arguments; the first process quits.
    void restartBringsTheApplicationBackWithItsArguments()
    {
        Installation host;
        QCOMPARE(host.run(QStringLiteral("\"a b\" c"), QStringLiteral("restart")), 0);
        // The run above returns when the first process ends, while the second may still be
        // starting. Waiting for the second "shutdown" also keeps the temporary folder alive until
        // that process has written its last line; it closes its window normally, because the
        // record already holds an "arguments" line.
        QTRY_COMPARE_WITH_TIMEOUT(host.record().count(QStringLiteral("shutdown")), 2, 30'000);
        const QStringList record = host.record();
        // Lines are counted and not compared as a list, since both processes append to one file
        // and their lines may interleave.
        QCOMPARE(record.count(QStringLiteral("arguments [\"a b\",\"c\"]")), 2);
        QVERIFY(record.contains(QStringLiteral("restart started")));
        QCOMPARE(record.count(QStringLiteral("first frame")), 2);
    }
};

// The test needs an event loop but no display of its own; windows are opened only by the host
// process.
QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_hostprocess.moc"
