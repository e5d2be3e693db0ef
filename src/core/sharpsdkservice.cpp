/*
 * Sends the SDK commands over the platform channel and turns each PlatformCallResult into an
 * SdkCallResult with a text ready for the log. An operation builds its arguments, awaits the
 * channel and passes the outcome to fromAnswer(), or to fromTruthAnswer() when the command answers
 * true or false. Both leave failed calls to fromFailure(). Paths and times are taken by value, so
 * they live in the coroutine frame even if the caller's own copies are gone.
 */
#include "core/sharpsdkservice.h"

#include <nlohmann/json.hpp>

namespace {

PlatformChannel &target(PlatformChannel *channel)
{
    // Resolved anew for each operation, so a newly installed channel serves the next call.
    return channel ? *channel : PlatformChannel::instance();
}

SdkCallResult failure(SdkCallResult::Status status, QString code, QString text)
{
    SdkCallResult result;
    result.status = status;
    result.errorCode = std::move(code);
    result.errorText = std::move(text);
    return result;
}

// An error the native side answered with gets the operation's prefix; a channel that nothing
// serves goes to the caller as the channel reported it.
SdkCallResult fromFailure(const PlatformCallResult &call, const char *prefix)
{
    if (call.isMissingHandler())
        return failure(SdkCallResult::Status::failed, call.errorCode, call.errorText());
    // An error without a message still gets a readable text: code "denied" alone gives "Reboot
    // failed: denied".
    const QString message = call.errorMessage.isEmpty() ? call.errorCode : call.errorMessage;
    return failure(SdkCallResult::Status::nativeError, call.errorCode, QString::fromUtf8(prefix) + message);
}

SdkCallResult fromAnswer(const PlatformCallResult &call, const char *prefix)
{
    if (call.isFailed())
        return fromFailure(call, prefix);
    // The answer's value is not looked at; the default result is completed with a value of false.
    return {};
}

SdkCallResult fromTruthAnswer(const PlatformCallResult &call, const char *prefix, const QString &method)
{
    if (call.isFailed())
        return fromFailure(call, prefix);
    SdkCallResult result;
    if (call.value.is_null())
        return result;
    // Nothing is converted to a truth value: the number 1 or the text "true" fails too, and the
    // log text then shows the answer as JSON.
    if (!call.value.is_boolean()) {
        return failure(
            SdkCallResult::Status::failed, QString::fromLatin1(SdkCallResult::kUnexpectedAnswerCode),
            QStringLiteral("Unexpected answer to %1: %2").arg(method, QString::fromStdString(call.value.dump())));
    }
    result.value = call.value.get<bool>();
    return result;
}

} // namespace

QCoro::Task<SdkCallResult> SharpSdkService::saveScreenCapture(QString path, PlatformChannel *channel)
{
    // The JSON library reads a list of pairs that start with a string as an object, here one with
    // a single "path" member.
    const nlohmann::ordered_json args = {{"path", path.toStdString()}};
    const PlatformCallResult call = co_await target(channel).invokeMethod(QStringLiteral("saveScreenCapture"), args);
    co_return fromAnswer(call, "Screen capture failed: ");
}

QCoro::Task<SdkCallResult> SharpSdkService::installAPKSilent(QString path, PlatformChannel *channel)
{
    const QString method = QStringLiteral("installAPKSilent");
    const nlohmann::ordered_json args = {{"path", path.toStdString()}};
    const PlatformCallResult call = co_await target(channel).invokeMethod(method, args);
    co_return fromTruthAnswer(call, "Install APK failed: ", method);
}

QCoro::Task<SdkCallResult> SharpSdkService::setSystemTimeClock(QDateTime time, PlatformChannel *channel)
{
    // An invalid time would go out as the epoch and set the device clock to 1970.
    if (!time.isValid()) {
        co_return failure(SdkCallResult::Status::failed, QString::fromLatin1(SdkCallResult::kInvalidTimeCode),
                          QStringLiteral("Set time failed: invalid time"));
    }
    const QString method = QStringLiteral("setSystemTimeClock");
    const qint64 timestamp = time.toMSecsSinceEpoch();
    const nlohmann::ordered_json args = {{"timestamp", timestamp}};
    const PlatformCallResult call = co_await target(channel).invokeMethod(method, args);
    co_return fromTruthAnswer(call, "Set time failed: ", method);
}

QCoro::Task<SdkCallResult> SharpSdkService::reboot(PlatformChannel *channel)
{
    const PlatformCallResult call = co_await target(channel).invokeMethod(QStringLiteral("reboot"));
    co_return fromAnswer(call, "Reboot failed: ");
}
