#include "core/platformchannel.h"

#include <QPointer>

namespace {
QPointer<PlatformChannel> g_channel;
bool g_channelInstalled = false;
} // namespace

PlatformCallResult PlatformCallResult::answer(nlohmann::ordered_json value)
{
    PlatformCallResult result;
    result.status = Status::answered;
    result.value = std::move(value);
    return result;
}

PlatformCallResult PlatformCallResult::failure(QString code, QString message)
{
    PlatformCallResult result;
    result.status = Status::failed;
    result.errorCode = std::move(code);
    result.errorMessage = std::move(message);
    return result;
}

PlatformCallResult PlatformCallResult::missingHandler(const QString &method, const QString &channel)
{
    return failure(QString::fromLatin1(kMissingHandlerCode),
                   QStringLiteral("No handler for method %1 on channel %2").arg(method, channel));
}

QString PlatformCallResult::errorText() const
{
    if (!isFailed())
        return {};
    // With one part empty the other stands alone, without the colon.
    if (errorCode.isEmpty())
        return errorMessage;
    if (errorMessage.isEmpty())
        return errorCode;
    return errorCode + QStringLiteral(": ") + errorMessage;
}

PlatformCallResult PlatformChannel::invokeMethodSync(const QString &method, const nlohmann::ordered_json &args)
{
    // Other events can be handled during the wait, so a caller's own state may have changed when
    // this returns.
    return QCoro::waitFor(invokeMethod(method, args));
}

PlatformChannel &PlatformChannel::instance()
{
    static MissingHandlerChannel standIn;
    if (g_channelInstalled && g_channel)
        return *g_channel;
    return standIn;
}

void PlatformChannel::setInstance(PlatformChannel *channel)
{
    g_channel = channel;
    g_channelInstalled = channel != nullptr;
}

QCoro::Task<PlatformCallResult> MissingHandlerChannel::invokeMethod(const QString &method,
                                                                    const nlohmann::ordered_json &args)
{
    Q_UNUSED(args)
    co_return PlatformCallResult::missingHandler(method, channelName());
}
