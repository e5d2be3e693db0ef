#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/platformchannel.h"

// How one display-maker call ended. A failed call is an ordinary outcome the caller logs and
// carries on from; it never throws, so a command that fails cannot look like a crash.
struct SdkCallResult {
    enum class Status {
        completed,   // the native side answered
        nativeError, // the native side answered with an error
        failed,      // anything else, a channel without a handler included
    };

    Status status = Status::completed;
    // For the calls that answer with a truth value: the native side's answer; false when it
    // gave none. Always false for the calls that answer nothing.
    bool value = false;
    // When not completed: the channel's error code and the text for the caller's log line.
    QString errorCode;
    QString errorText;

    bool isCompleted() const { return status == Status::completed; }
    bool isFailed() const { return status != Status::completed; }
    bool isMissingHandler() const
    {
        return status == Status::failed && errorCode == QLatin1String(PlatformCallResult::kMissingHandlerCode);
    }

    // A truth-value answer that was neither a truth value nor missing.
    static constexpr const char *kUnexpectedAnswerCode = "unexpected_answer";
    // A point in time that cannot be sent as a clock value.
    static constexpr const char *kInvalidTimeCode = "invalid_time";
};

// The display maker's SDK, reached only through the platform channel ("overlay_channel"). These
// calls install software, set the clock and reboot: nothing here falls back to a local command;
// where the channel has no handler (every desktop host) each call simply fails.
//
// Every operation uses PlatformChannel::instance() unless a channel is given.
class SharpSdkService {
public:
    SharpSdkService() = delete;

    // "saveScreenCapture" with {"path": path}; completes when the native side has answered.
    static QCoro::Task<SdkCallResult> saveScreenCapture(QString path, PlatformChannel *channel = nullptr);
    // "installAPKSilent" with {"path": path}; value is the native answer, no answer is false.
    static QCoro::Task<SdkCallResult> installAPKSilent(QString path, PlatformChannel *channel = nullptr);
    // "setSystemTimeClock" with {"timestamp": whole milliseconds since the epoch}; value is the
    // native answer, no answer is false. An invalid time fails without reaching the channel.
    static QCoro::Task<SdkCallResult> setSystemTimeClock(QDateTime time, PlatformChannel *channel = nullptr);
    // "reboot" with no argument; completes when the native side has answered.
    static QCoro::Task<SdkCallResult> reboot(PlatformChannel *channel = nullptr);
};
