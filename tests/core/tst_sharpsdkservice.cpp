/*
 * Tests how the four SharpSdkService operations turn a call into a channel message and the
 * channel's reply into an SdkCallResult. The tables name an operation by its Op value; info()
 * gives the texts expected for it and run() performs it with fixed arguments, so one test body
 * serves several operations. Replies are scripted on a FakePlatformChannel before the call, and
 * run() blocks until the result is there. The process-wide channel instance is the one state
 * shared between tests, and cleanup() resets it after each row.
 */
#include <QtTest>

#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include "core/platformchannel.h"
#include "core/sharpsdkservice.h"
#include "fakes/fakeplatformchannel.h"

namespace {

// A new value needs a case in info() and in run() and an entry in kOps, or the failure tests do
// not cover it.
enum class Op { capture, install, setTime, reboot };

struct OpInfo {
    const char *name;  // for row names
    QString method;    // what goes on the channel
    QString prefix;    // what a native error is reported with
    bool answersTruth; // whether the answer is a truth value
};

// Holds the expected wire names and error prefixes as literals, so a change of either in the
// service makes the tests fail.
OpInfo info(Op op)
{
    switch (op) {
    case Op::capture:
        return {"capture", QStringLiteral("saveScreenCapture"), QStringLiteral("Screen capture failed: "), false};
    case Op::install:
        return {"install", QStringLiteral("installAPKSilent"), QStringLiteral("Install APK failed: "), true};
    case Op::setTime:
        return {"set time", QStringLiteral("setSystemTimeClock"), QStringLiteral("Set time failed: "), true};
    case Op::reboot:
        return {"reboot", QStringLiteral("reboot"), QStringLiteral("Reboot failed: "), false};
    }
    // Reached only for a value outside the enumeration; each listed value returns from the switch.
    return {};
}

// 2026-01-15 10:00:00.123 at UTC+02:00, i.e. 08:00:00.123 UTC.
const QDateTime kTime(QDate(2026, 1, 15), QTime(10, 0, 0, 123), QTimeZone(2 * 3600));
// Written out rather than computed, so that it checks the conversion independently. Reading 10:00
// as UTC would give 1768471200123, two hours more.
constexpr qint64 kTimeMs = 1768464000123;

// Runs one operation as the command socket does, with its fixed arguments.
SdkCallResult run(Op op, PlatformChannel *channel)
{
    // The arguments here must match the JSON expected in sendsMethodAndArguments_data(). A null
    // channel is passed through as it is, which makes the service fall back to the process-wide
    // instance.
    switch (op) {
    case Op::capture:
        return QCoro::waitFor(SharpSdkService::saveScreenCapture(QStringLiteral("screenshot.png"), channel));
    case Op::install:
        return QCoro::waitFor(SharpSdkService::installAPKSilent(QStringLiteral("/path/to/file.apk"), channel));
    case Op::setTime:
        return QCoro::waitFor(SharpSdkService::setSystemTimeClock(kTime, channel));
    case Op::reboot:
        return QCoro::waitFor(SharpSdkService::reboot(channel));
    }
    return {};
}

const Op kOps[] = {Op::capture, Op::install, Op::setTime, Op::reboot};

// Where a failure comes from.
enum class Channel { fakeNativeError, fakeUnscripted, standIn, defaultInstance, installedInstance };

} // namespace

// The declarations stand outside the anonymous namespace because the macro specialises a Qt
// template and has to be used at global scope. Test data columns of these types depend on them.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(SdkCallResult::Status)
Q_DECLARE_METATYPE(Channel)

class TestSharpSdkService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One test installs a fake that lives on its own stack. This runs even when that test returns
    // early on a failed comparison, so the dead pointer does not reach the next row.
    void cleanup() { PlatformChannel::setInstance(nullptr); }

    void sendsMethodAndArguments_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QByteArray>("args");

        QTest::newRow("capture sends the target path") << Op::capture << QByteArray(R"({"path":"screenshot.png"})");
        QTest::newRow("install sends the package path") << Op::install << QByteArray(R"({"path":"/path/to/file.apk"})");
        QTest::newRow("set time sends whole ms since the epoch, not local wall time")
            << Op::setTime << QByteArray(R"({"timestamp":1768464000123})");
        // A call without arguments carries a JSON null, which dump() prints as null, and not an
        // empty object.
        QTest::newRow("reboot sends no argument") << Op::reboot << QByteArray("null");
    }

    void sendsMethodAndArguments()
    {
        QFETCH(Op, op);
        QFETCH(QByteArray, args);
        FakePlatformChannel channel;
        // An empty answer is enough here: it completes all four operations, including the two that
        // expect a truth value.
        channel.answerNull(info(op).method);

        const SdkCallResult result = run(op, &channel);

        QVERIFY(result.isCompleted());
        QCOMPARE(channel.calls().size(), 1);
        QCOMPARE(channel.calls().first().method, info(op).method);
        // Compares the dumped text, so an additional key or a number sent as a string would fail
        // as well.
        QCOMPARE(QByteArray::fromStdString(channel.calls().first().args.dump()), args);
    }

    // Uses a space and non-ASCII letters, which would come back changed if the path were encoded
    // as anything but UTF-8 on its way into the JSON string.
    void pathsGoOutAsUtf8Text()
    {
        FakePlatformChannel channel;
        channel.answer(QStringLiteral("installAPKSilent"), true);
        const QString path = QStringLiteral("/daten/Schirm 1/größe.apk");

        QCoro::waitFor(SharpSdkService::installAPKSilent(path, &channel));

        QCOMPARE(QString::fromStdString(channel.calls().first().args.at("path").get<std::string>()), path);
        // Ties the two constants together, so that an error in the test's own time value is not
        // mistaken for one in the service.
        QCOMPARE(kTime.toMSecsSinceEpoch(), kTimeMs);
    }

    void answers_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("deferred");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("value");

        // These two operations expect a truth value: true and false pass through, null completes
        // as false, and other types are rejected even if they look like success.
        for (Op op : {Op::install, Op::setTime}) {
            const char *name = info(op).name;
            QTest::addRow("%s: true is passed on", name) << op << QByteArray("true") << false << true << true;
            QTest::addRow("%s: false is passed on", name) << op << QByteArray("false") << false << true << false;
            QTest::addRow("%s: no answer counts as false", name) << op << QByteArray("null") << false << true << false;
            QTest::addRow("%s: a later answer is awaited", name) << op << QByteArray("true") << true << true << true;
            // The raw literal includes the quotes, so this is the JSON string "true" and not the
            // boolean.
            QTest::addRow("%s: a text answer is not taken as success", name)
                << op << QByteArray(R"("true")") << false << false << false;
            QTest::addRow("%s: a number answer is not taken as success", name)
                << op << QByteArray("1") << false << false << false;
        }
        // These two have no result to report, so value stays false even when the channel answers
        // true; only completion tells the caller that the call went through.
        for (Op op : {Op::capture, Op::reboot}) {
            const char *name = info(op).name;
            QTest::addRow("%s: completes on no answer", name) << op << QByteArray("null") << false << true << false;
            QTest::addRow("%s: any answer is ignored", name) << op << QByteArray("true") << false << true << false;
            QTest::addRow("%s: a later answer is awaited", name) << op << QByteArray("null") << true << true << false;
        }
    }

    void answers()
    {
        QFETCH(Op, op);
        QFETCH(QByteArray, answer);
        QFETCH(bool, deferred);
        QFETCH(bool, completed);
        QFETCH(bool, value);
        FakePlatformChannel channel;
        // Has to be set before the call. A deferred answer arrives later, and the wait inside
        // run() keeps the event loop turning until then.
        channel.setDeferred(deferred);
        channel.answer(info(op).method, nlohmann::ordered_json::parse(answer.toStdString()));

        const SdkCallResult result = run(op, &channel);

        QCOMPARE(result.isCompleted(), completed);
        QCOMPARE(result.value, value);
        // A rejected answer must be quoted in the error text in its JSON form, so a string shows
        // up with its quotes.
        if (!completed) {
            QCOMPARE(result.errorCode, QString::fromLatin1(SdkCallResult::kUnexpectedAnswerCode));
            QVERIFY2(result.errorText.contains(QString::fromLatin1(answer)), qPrintable(result.errorText));
        } else {
            QVERIFY(result.errorText.isEmpty());
        }
    }

    void failuresReachTheCaller_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<Channel>("kind");
        QTest::addColumn<QString>("nativeMessage");
        QTest::addColumn<SdkCallResult::Status>("status");
        QTest::addColumn<QString>("text");

        for (Op op : kOps) {
            const OpInfo i = info(op);
            // The expected text comes from the same function that production code uses, so this
            // table checks that the message arrives without a prefix, not how it is worded.
            const QString missing =
                PlatformCallResult::missingHandler(i.method, QStringLiteral("overlay_channel")).errorText();
            QTest::addRow("%s: native error gets its prefix", i.name)
                << op << Channel::fakeNativeError << QStringLiteral("device busy") << SdkCallResult::Status::nativeError
                << i.prefix + QStringLiteral("device busy");
            QTest::addRow("%s: unscripted fake fails as missing, unprefixed", i.name)
                << op << Channel::fakeUnscripted << QString() << SdkCallResult::Status::failed << missing;
            QTest::addRow("%s: production stand-in fails as missing", i.name)
                << op << Channel::standIn << QString() << SdkCallResult::Status::failed << missing;
            QTest::addRow("%s: no channel given uses the stand-in", i.name)
                << op << Channel::defaultInstance << QString() << SdkCallResult::Status::failed << missing;
            QTest::addRow("%s: no channel given uses the installed one", i.name)
                << op << Channel::installedInstance << QStringLiteral("x") << SdkCallResult::Status::nativeError
                << i.prefix + QStringLiteral("x");
        }
        // With an empty message the code takes its place after the prefix, so the text does not
        // end in a bare colon.
        QTest::newRow("native error without a message names its code")
            << Op::install << Channel::fakeNativeError << QString() << SdkCallResult::Status::nativeError
            << QStringLiteral("Install APK failed: E_NATIVE");
    }

    void failuresReachTheCaller()
    {
        QFETCH(Op, op);
        QFETCH(Channel, kind);
        QFETCH(QString, nativeMessage);
        QFETCH(SdkCallResult::Status, status);
        QFETCH(QString, text);
        FakePlatformChannel fake;
        fake.fail(info(op).method, QStringLiteral("E_NATIVE"), nativeMessage);
        MissingHandlerChannel standIn;

        SdkCallResult result;
        switch (kind) {
        case Channel::fakeNativeError:
            result = run(op, &fake);
            break;
        case Channel::fakeUnscripted:
            fake.reset();
            result = run(op, &fake);
            break;
        case Channel::standIn:
            result = run(op, &standIn);
            break;
        case Channel::defaultInstance:
            PlatformChannel::setInstance(nullptr);
            result = run(op, nullptr);
            break;
        case Channel::installedInstance:
            PlatformChannel::setInstance(&fake);
            result = run(op, nullptr);
            // Shows that the call made with a null channel really went to the installed fake.
            QCOMPARE(fake.callCount(info(op).method), 1);
            break;
        }

        QVERIFY(result.isFailed());
        QCOMPARE(result.status, status);
        QCOMPARE(result.errorText, text);
        // In this table the failed status comes only from missing handlers, so both flags must
        // agree in every row.
        QCOMPARE(result.isMissingHandler(), status == SdkCallResult::Status::failed);
        QVERIFY(!result.value);
    }

    void invalidTimeNeverReachesTheChannel()
    {
        FakePlatformChannel channel;
        // A success is scripted on purpose: if the invalid time were sent, the call would
        // complete, so the failure can only come from the check made before sending.
        channel.answer(QStringLiteral("setSystemTimeClock"), true);

        const SdkCallResult result = QCoro::waitFor(SharpSdkService::setSystemTimeClock(QDateTime(), &channel));

        QVERIFY(result.isFailed());
        QVERIFY(!result.value);
        QCOMPARE(result.errorCode, QString::fromLatin1(SdkCallResult::kInvalidTimeCode));
        QVERIFY(channel.calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSharpSdkService)
#include "tst_sharpsdkservice.moc"
