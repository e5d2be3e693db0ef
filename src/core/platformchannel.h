#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

// What one call on the platform channel gave back: either the native side answered (with a
// value that may be null, which callers read as "no answer"), or the call failed.
struct PlatformCallResult {
    enum class Status { answered, failed };

    Status status = Status::answered;
    nlohmann::ordered_json value; // when answered; null is "no answer"
    QString errorCode;            // when failed
    QString errorMessage;         // when failed

    static PlatformCallResult answer(nlohmann::ordered_json value = nullptr);
    static PlatformCallResult failure(QString code, QString message);
    // The failure every call gives when nothing serves the channel or the method.
    static PlatformCallResult missingHandler(const QString &method, const QString &channel);

    bool isAnswered() const { return status == Status::answered; }
    bool isFailed() const { return status == Status::failed; }
    // Answered with a non-null value.
    bool hasValue() const { return isAnswered() && !value.is_null(); }
    bool isMissingHandler() const { return isFailed() && errorCode == QLatin1String(kMissingHandlerCode); }
    // "code: message" for log lines and error texts; empty when answered.
    QString errorText() const;

    static constexpr const char *kMissingHandlerCode = "missing_handler";
};

// The channel to native code of the device ("overlay_channel"). Hosts without a native side
// install MissingHandlerChannel, so every caller must cope with a failed call.
class PlatformChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr const char *kChannelName = "overlay_channel";
    static QString channelName() { return QString::fromLatin1(kChannelName); }

    // Implementations copy method and args before they first suspend: a caller may keep the
    // task and let the arguments go.
    virtual QCoro::Task<PlatformCallResult> invokeMethod(const QString &method,
                                                         const nlohmann::ordered_json &args = {}) = 0;

    // For callers that cannot await. Returns at once when the channel answers at once (as the
    // stand-in and the fake do); otherwise it spins a local event loop until the answer arrives,
    // so prefer invokeMethod wherever a coroutine fits.
    PlatformCallResult invokeMethodSync(const QString &method, const nlohmann::ordered_json &args = {});

    // The process-wide channel: the missing-handler stand-in unless start-up or a test
    // installed another. nullptr returns to the stand-in.
    static PlatformChannel &instance();
    static void setInstance(PlatformChannel *channel);
};

// The channel of a host that registers no native handler: every method fails as missing.
class MissingHandlerChannel : public PlatformChannel {
    Q_OBJECT
public:
    using PlatformChannel::PlatformChannel;
    QCoro::Task<PlatformCallResult> invokeMethod(const QString &method,
                                                 const nlohmann::ordered_json &args = {}) override;
};
