#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

// The device facts record, cached as JSON under "cached_device_info" and read by the
// registration request.
//
// toJson() writes every key in a fixed order, absent values as null. fromJson() is strict: a
// required key that is missing or null, or any value of the wrong kind, fails the whole read
// (nullopt, with the reason in *error); optional keys read as absent or their default.

struct DeviceMeta {
    QString timeZone;       // required
    QString timeZoneOffset; // required, "+01:00"
    QString platformOS;     // required, "linux" / "windows"
    QString deviceType;     // required, "TV" or "Non-TV Device"
    QString ianaTimeZone;
    QString continent;
    QString region;

    nlohmann::ordered_json toJson() const;
    static std::optional<DeviceMeta> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const DeviceMeta &) const = default;
};

struct AndroidInfo {
    std::optional<QString> model;
    std::optional<QString> manufacturer;
    std::optional<QString> brand;
    std::optional<QString> device;
    std::optional<QString> product;
    std::optional<QString> hardware;
    std::optional<QString> board;
    std::optional<QString> androidVersion;
    std::optional<int> sdk;
    std::optional<QString> fingerprint;
    std::optional<QString> abis; // comma-separated
    std::optional<bool> isPhysicalDevice;

    nlohmann::ordered_json toJson() const;
    static std::optional<AndroidInfo> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const AndroidInfo &) const = default;
};

struct CpuEntry {
    std::optional<int> processorIndex;
    std::optional<double> bogoMips;
    std::optional<QString> features;
    std::optional<QString> implementer;
    std::optional<QString> architecture;
    std::optional<QString> variant;
    std::optional<QString> part;
    std::optional<QString> revision;
    std::optional<QString> modelName;
    std::optional<int> physicalCores;
    std::optional<int> logicalCores;
    std::optional<double> maxClockSpeedMHz;

    nlohmann::ordered_json toJson() const;
    static std::optional<CpuEntry> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const CpuEntry &) const = default;
};

// Amounts in KB.
struct MemoryInfo {
    std::optional<qint64> memTotal;
    std::optional<qint64> memFree;
    std::optional<qint64> memAvailable;
    std::optional<qint64> buffers;
    std::optional<qint64> cached;
    std::optional<qint64> swapTotal;
    std::optional<qint64> swapFree;
    QString unit = QStringLiteral("KB");

    nlohmann::ordered_json toJson() const;
    static std::optional<MemoryInfo> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const MemoryInfo &) const = default;
};

// Amounts in MB, with their fraction.
struct StorageInfo {
    std::optional<double> totalStorage;
    std::optional<double> freeStorage;
    std::optional<QString> unit;

    nlohmann::ordered_json toJson() const;
    static std::optional<StorageInfo> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const StorageInfo &) const = default;
};

struct CodecInfo {
    QString name;                                      // required
    bool isEncoder = false;                            // required
    bool isHardwareAccelerated = false;                // required
    std::vector<QString> supportedTypes;               // required
    std::optional<nlohmann::ordered_json> avcProfiles; // list of objects

    nlohmann::ordered_json toJson() const;
    static std::optional<CodecInfo> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const CodecInfo &) const = default;
};

struct DecoderInfo {
    QString name = QStringLiteral("unknown");
    QString mimeType = QStringLiteral("unknown");
    bool isHardwareAccelerated = false;
    bool isSecure = false;
    QString vendor = QStringLiteral("unknown");
    int sdkInt = 0;
    std::optional<QString> error;

    nlohmann::ordered_json toJson() const;
    static std::optional<DecoderInfo> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const DecoderInfo &) const = default;
};

struct DeviceInfoPayload {
    DeviceMeta meta;
    AndroidInfo androidInfo;
    std::optional<std::vector<CpuEntry>> cpus;
    MemoryInfo memory;
    StorageInfo storage;
    std::optional<std::vector<CodecInfo>> codecs;
    std::optional<DecoderInfo> decoder;

    nlohmann::ordered_json toJson() const;
    static std::optional<DeviceInfoPayload> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    bool operator==(const DeviceInfoPayload &) const = default;
};
