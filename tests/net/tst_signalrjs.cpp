/*
 * Runs a Node.js script as a separate process against a FakeSignalRHub living in the test process,
 * then compares both ends' accounts of the conversation. initTestCase finds node, copies the
 * script and its npm manifests into a work directory and installs the packages there; m_node and
 * m_workDir carry the results to the test method. That method registers the hub's replies before
 * starting the script, then checks the JSON the script printed and finally what the hub recorded.
 * Qt Test runs initTestCase first, and a skip there skips the test method too.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "fakes/fakesignalrhub.h"

using nlohmann::ordered_json;

// The fake hub is only worth its tests if a real client agrees with it: the reference JavaScript
// client (tests/net/signalr-js) talks to it here over loopback.
class TestSignalRJs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void referenceClientAgreesWithFakeHub();

private:
    static bool sameFile(const QString &a, const QString &b);
    QString m_node;
    QString m_workDir;
};

// Compares whole contents. A file that cannot be opened counts as different, so a missing stamp or
// copy leads to a fresh install or copy.
bool TestSignalRJs::sameFile(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
}

void TestSignalRJs::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // findExecutable searches PATH only; the fallback covers a test environment whose PATH lacks
    // /usr/bin.
    if (m_node.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/bin/node")))
        m_node = QStringLiteral("/usr/bin/node");
    if (m_node.isEmpty())
        QSKIP("Node.js is not installed; the reference-client cross-check needs /usr/bin/node");

    // With PLAYER_SOURCE_DIR=/src this gives /src/tests/net/signalr-js; when unset, the directory
    // is taken from this source file's compiled-in path.
    QString source = qEnvironmentVariable("PLAYER_SOURCE_DIR");
    source = source.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/signalr-js")
                              : source + QStringLiteral("/tests/net/signalr-js");
    QVERIFY2(QFileInfo::exists(source + QStringLiteral("/package-lock.json")), qPrintable(source));

    // Installs go into the build tree, never the source tree.
    const QString output = qEnvironmentVariable("PLAYER_TEST_OUTPUT");
    m_workDir = (output.isEmpty() ? QDir::tempPath() + QStringLiteral("/player-test-output") : output) +
                QStringLiteral("/signalr-js");
    QVERIFY(QDir().mkpath(m_workDir));
    // The script is copied too because Node looks up packages from the script's own directory, so
    // it must sit beside the installed node_modules.
    for (const QString &name :
         {QStringLiteral("package.json"), QStringLiteral("package-lock.json"), QStringLiteral("crosscheck.js")}) {
        const QString from = source + u'/' + name;
        const QString to = m_workDir + u'/' + name;
        if (QFileInfo::exists(to) && sameFile(from, to))
            continue;
        // QFile::copy refuses to overwrite, so a stale copy has to go first. Failure to remove a
        // file that isn't there is harmless.
        QFile::remove(to);
        QVERIFY2(QFile::copy(from, to), qPrintable(to));
    }

    // npm ci again whenever the lock file differs from the one installed.
    const QString stamp = m_workDir + QStringLiteral("/node_modules/.player-installed-lock.json");
    const bool installed =
        QFileInfo::exists(m_workDir + QStringLiteral("/node_modules/@microsoft/signalr/package.json")) &&
        sameFile(stamp, m_workDir + QStringLiteral("/package-lock.json"));
    if (!installed) {
        const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
        if (npm.isEmpty())
            QSKIP("npm is not installed; cannot install the reference client");
        QProcess install;
        install.setWorkingDirectory(m_workDir);
        install.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offline, fail fast instead of retrying for minutes.
        env.insert(QStringLiteral("npm_config_fetch_retries"), QStringLiteral("1"));
        env.insert(QStringLiteral("npm_config_fetch_retry_maxtimeout"), QStringLiteral("10000"));
        env.insert(QStringLiteral("npm_config_fetch_timeout"), QStringLiteral("30000"));
        env.insert(QStringLiteral("npm_config_update_notifier"), QStringLiteral("false"));
        install.setProcessEnvironment(env);
        install.start(npm, {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")});
        const bool finished = install.waitForFinished(90000);
        // Keeps only the last 600 bytes, where npm's final errors appear; merged channels put
        // stderr in here as well.
        const QByteArray log = install.readAll().right(600);
        if (!finished) {
            install.kill();
            install.waitForFinished(5000);
        }
        if (!finished || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
            const QByteArray message = "npm ci could not install the reference client (no registry access?): " + log;
            QSKIP(message.constData());
        }
        // Written only after a successful install, so a failed one is tried again on the next run.
        QFile::remove(stamp);
        QVERIFY(QFile::copy(m_workDir + QStringLiteral("/package-lock.json"), stamp));
    }
}

void TestSignalRJs::referenceClientAgreesWithFakeHub()
{
    FakeSignalRHub hub(QStringLiteral("/hubs/crosscheck"));
    QVERIFY(hub.listen());
    hub.setCompletion(QStringLiteral("JoinAsScreen"), true);
    // An Echo without arguments completes with JSON null instead of reading past the end of the
    // array.
    hub.setHandler(QStringLiteral("Echo"), [](const FakeSignalRHub::Invocation &invocation) {
        return FakeSignalRHub::Completion::value(invocation.arguments.empty() ? ordered_json()
                                                                              : invocation.arguments.at(0));
    });
    // The hub calls the client back before returning the completion, so a server-to-client call
    // happens while the client's own invocation is still pending.
    hub.setHandler(QStringLiteral("RequestNotify"), [&hub](const FakeSignalRHub::Invocation &) {
        hub.invokeClient(QStringLiteral("notify"), ordered_json::array({"hello", 42}));
        return FakeSignalRHub::Completion::value(true);
    });
    hub.setCompletionError(QStringLiteral("Fails"), QStringLiteral("boom: no such session"));

    QProcess node;
    node.setWorkingDirectory(m_workDir);
    // Created before start() so that the finished signal cannot be missed.
    QSignalSpy finished(&node, &QProcess::finished);
    node.start(m_node, {m_workDir + QStringLiteral("/crosscheck.js"), hub.hubUrl().toString()});
    QVERIFY2(node.waitForStarted(10000), qPrintable(node.errorString()));
    // The hub lives on this thread: wait with the event loop running.
    QVERIFY(finished.wait(30000));
    const QByteArray out = node.readAllStandardOutput();
    const QByteArray err = node.readAllStandardError();
    QVERIFY2(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0, (out + err).constData());

    // What the reference client saw.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Only the last line is the result, so the script may print other lines before it. Trimming
    // drops the final newline, which would otherwise make the last element empty. With exceptions
    // off, bad JSON yields a discarded value that fails is_object().
    const ordered_json seen = ordered_json::parse(lines.last().toStdString(), nullptr, false);
    QVERIFY2(seen.is_object(), out.constData());
    // The defaults passed to value() make a missing key fail the comparison instead of throwing.
    QCOMPARE(seen.value("joined", false), true);
    QCOMPARE(seen.value("notify", ordered_json()), ordered_json::array({"hello", 42}));
    QVERIFY(QString::fromStdString(seen.value("error", std::string())).contains(QLatin1String("boom")));
    // A failed QCOMPARE returns from the method, so first() below is not reached on an empty list.
    QCOMPARE(hub.issuedConnectionIds().size(), 1);
    QCOMPARE(QString::fromStdString(seen.value("connectionId", std::string())), hub.issuedConnectionIds().first());

    // What the hub saw of it.
    QCOMPARE(hub.negotiateRequests().size(), 1);
    const FakeRequest negotiate = hub.negotiateRequests().first();
    QCOMPARE(negotiate.method, QByteArray("POST"));
    QCOMPARE(negotiate.path, QStringLiteral("/hubs/crosscheck/negotiate"));
    QCOMPARE(negotiate.query.queryItemValue(QStringLiteral("negotiateVersion")), QStringLiteral("1"));
    QCOMPARE(negotiate.header("X-Crosscheck"), QByteArray("js-client"));
    QCOMPARE(negotiate.header("Authorization"), QByteArray("Bearer crosscheck-token"));

    QCOMPARE(hub.upgradeRequests().size(), 1);
    const FakeRequest upgrade = hub.upgradeRequests().first();
    QCOMPARE(upgrade.path, QStringLiteral("/hubs/crosscheck"));
    // The upgrade must carry the connection token, not the connection ID compared above. Full
    // decoding undoes any percent-encoding the client applied to it.
    QCOMPARE(upgrade.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded),
             hub.issuedConnectionTokens().first());
    QCOMPARE(upgrade.header("X-Crosscheck"), QByteArray("js-client"));
    QCOMPARE(upgrade.header("Authorization"), QByteArray("Bearer crosscheck-token"));

    QCOMPARE(hub.handshakes().size(), 1);
    QCOMPARE(hub.handshakes().first(), ordered_json({{"protocol", "json"}, {"version", 1}}));

    const auto joins = hub.invocations(QStringLiteral("JoinAsScreen"));
    QCOMPARE(joins.size(), 1);
    QCOMPARE(joins.first().arguments, ordered_json::array({"session-1", "screen-token"}));
    // An invocation ID means the client awaits a completion; SendFrame below must have none, as it
    // is sent without expecting a reply.
    QVERIFY(!joins.first().invocationId.isEmpty());
    const auto echoes = hub.invocations(QStringLiteral("Echo"));
    QCOMPARE(echoes.size(), 2);
    // The accented letter takes two bytes in UTF-8, so this checks that non-ASCII text arrives
    // intact.
    QCOMPARE(echoes.first().arguments.at(0).value("text", std::string()), std::string("héllo"));
    const auto frames = hub.invocations(QStringLiteral("SendFrame"));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().arguments, ordered_json::array({"session-1", "QUJD"}));
    QVERIFY(frames.first().invocationId.isEmpty());
    QCOMPARE(hub.malformedReceived(), 0);
    // The client hung up cleanly.
    QTRY_VERIFY(hub.connectionIds().isEmpty());
}

QTEST_GUILESS_MAIN(TestSignalRJs)
#include "tst_signalrjs.moc"
