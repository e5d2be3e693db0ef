#pragma once

#include <QPointer>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/screentier.h"
#include "storage/preferencestore.h"

// The five most-read values as the warm cache holds them, for views that must start without
// waiting for the store.
struct IdentityCacheSnapshot {
    QString ipAddress;
    QString portService;
    QString connectionType;
    QString splashScreenFilePath;
    std::optional<QString> deviceLocation; // JSON text, may be absent
};

// The persisted store of who the screen is and what it last knew, on the preference store. Every
// value has one fixed key with one reader and one writer. Readers give absent for a missing key;
// writers give false when the store could not persist the value (the store's in-memory copy holds
// it all the same). Maps are kept as their JSON text.
class IdentityManager {
public:
    // nullptr: use PreferenceStore::instance() at each call.
    explicit IdentityManager(PreferenceStore *store = nullptr);

    static IdentityManager &instance();
    // Tests install their own; nullptr returns to the built-in one over PreferenceStore::instance().
    static void setInstance(IdentityManager *manager);

    // Keys read and written through getValue/saveValue.
    static constexpr const char *kScreenIsLinkedKey = "screen_is_linked";
    static constexpr const char *kReportedAppVersionKey = "reported_app_version";

    // Server connection (warm-cached).
    std::optional<QString> get_IpAddress() const;
    bool save_IpAddress(const QString &value);
    std::optional<QString> get_PortServiceIp() const;
    bool save_PortServiceIp(const QString &value);
    std::optional<QString> get_ConnectionType() const;
    bool save_ConnectionType(const QString &value);

    // Registration and pairing.
    std::optional<QString> get_RegisterID() const;
    bool save_RegisterId(const QString &value);
    // Tolerant: stored text that is not a JSON object is logged and reads as absent.
    std::optional<nlohmann::ordered_json> getRegistryData() const;
    bool saveRegistryData(const nlohmann::ordered_json &map);
    std::optional<QString> getQrPath() const;
    bool saveQrPath(const QString &value);
    // A secret: never logged.
    std::optional<QString> getDeviceApiKey() const;
    bool saveDeviceApiKey(const QString &value);
    std::optional<QString> get_AppKey() const;
    bool save_AppKey(const std::optional<QString> &value); // absent or empty removes the key
    std::optional<QString> get_ScreenType() const;
    bool save_ScreenType(const std::optional<QString> &value); // absent or empty removes the key
    std::optional<QString> get_CompanyId() const;
    bool save_CompanyId(const QString &value);
    std::optional<QString> get_ScreenId() const;
    bool save_ScreenId(const QString &value);
    std::optional<QString> get_ScreenName() const;
    bool save_ScreenName(const QString &value);
    std::optional<QString> get_LanguageCode() const;
    bool save_LanguageCodes(const QString &value);
    std::optional<QString> getValue(const QString &key) const;
    bool saveValue(const QString &key, const QString &value);

    // Device facts.
    std::optional<QString> get_deviceId() const;
    bool save_deviceId(const QString &value);
    bool save_device_ip(const QString &value);
    bool save_resolution(const QString &value);
    bool save_osType(const QString &value);
    std::optional<QString> get_deviceLocation() const; // warm-cached
    bool save_deviceLocation(const QString &value);
    // {"latitude": real, "longitude": real}. Absent when nothing is stored; text that does not
    // decode or lacks a numeric coordinate also gives absent and sets *error.
    std::optional<nlohmann::ordered_json> get_deviceLocationMap(QString *error = nullptr) const;
    std::optional<bool> getUsbDebugging() const;
    bool saveUsbDebugging(bool value);
    std::optional<bool> getDeveloperOptions() const;
    bool saveDeveloperOptions(bool value);

    // Assignment, designs and splash.
    std::optional<nlohmann::ordered_json> getScreenAssignmentData() const; // tolerant, as getRegistryData
    bool saveScreenAssignmentData(const nlohmann::ordered_json &map);
    // Strict: a stored text that is not a JSON object gives absent and sets *error.
    std::optional<nlohmann::ordered_json> get_JsonDesign(QString *error = nullptr) const;
    bool save_JsonDesign(const nlohmann::ordered_json &map);
    bool save_SplashScreen(const nlohmann::ordered_json &map);
    bool save_AssignmentId(const QString &value);
    std::optional<QString> get_ObjectId() const;
    bool save_ObjectId(const QString &value);
    std::optional<QString> get_ObjectType() const;
    bool save_ObjectType(const QString &value);
    std::optional<QString> get_SplashScreenFilePath() const; // warm-cached
    bool save_SplashScreenFilePath(const QString &value);
    bool save_SplashScreenId(const QString &value);
    bool save_SplashScreenName(const QString &value);
    bool save_SplashScreenPublishedRefId(const QString &value);

    // Per-object published references and data: type + "_" + id + "_ref" / "_data".
    std::optional<QString> getObjectReference(const QString &type, const QString &id) const;
    bool hasObjectReference(const QString &type, const QString &id) const;
    bool hasReferenceChanged(const QString &type, const QString &id, const QString &reference) const;
    bool saveObjectReference(const QString &type, const QString &id, const QString &reference);
    bool saveObjectData(const QString &type, const QString &id, const nlohmann::ordered_json &map);
    static QString objectReferenceKey(const QString &type, const QString &id);
    static QString objectDataKey(const QString &type, const QString &id);

    // Last data of a server-data card, under a key the caller chooses. Strict, as get_JsonDesign.
    std::optional<nlohmann::ordered_json> get_WidgetDesign(const QString &key, QString *error = nullptr) const;
    bool save_WidgetDesign(const QString &key, const nlohmann::ordered_json &map);

    // Values of the assigned object (written, never read back).
    bool save_PlaylistItems(const QString &value);
    bool save_PlaylistTotalDuration(const QString &value);
    bool save_PlaylistId(const QString &value);
    bool save_WebPagePublishedRefId(const QString &value);
    bool save_WebPageName(const QString &value);
    bool save_WebPageUrl(const QString &value);
    bool save_WebPageId(const QString &value);
    bool save_WebPageQrCodePath(const QString &value);
    bool save_WebPageScrollSpeed(qint64 value);
    bool save_WebPageRefreshInterval(qint64 value);
    bool save_WebPageAutoScroll(bool value);
    bool save_WebPageAllowInteraction(bool value);
    bool save_MediaType(const QString &value);
    bool save_MediaFilePath(const QString &value);
    bool save_MediaName(const QString &value);
    bool save_MediaId(const QString &value);

    // Playback and device settings.
    std::optional<bool> get_muteAudioValue() const;
    bool save_muteAudioValue(bool value);
    std::optional<bool> get_launchOnStartup() const;
    bool save_launchOnStartup(bool value);
    std::optional<bool> get_allowInteraction() const;
    bool save_allowInteraction(bool value);
    std::optional<QString> getContentFit() const;
    std::optional<bool> getFullScreen() const;
    bool saveFullScreen(bool value);
    std::optional<bool> getEnableLogging() const;
    bool saveEnableLogging(bool value);
    std::optional<bool> getSoftwareDecoding() const;
    bool saveSoftwareDecoding(bool value);
    std::optional<bool> getVerboseLogging() const;
    bool saveVerboseLogging(bool value);
    // Exact member names only; any other stored text reads as absent.
    std::optional<ScreenTier> getClassificationOverride() const;
    bool saveClassificationOverride(std::optional<ScreenTier> tier); // absent removes the key

    // Screen capability.
    std::optional<ScreenTier> getLastCachedTierForAssets() const;
    bool saveLastCachedTierForAssets(ScreenTier tier);

    // The warm values, only once all five keys were read or written and the first four are
    // present. Never touches the store.
    std::optional<IdentityCacheSnapshot> warmIdentitySnapshot() const;

    // Wipes the whole store (unpairing). The warm copies stay until their writers run again.
    bool clearAll();

private:
    struct WarmValue {
        bool loaded = false;
        std::optional<QString> value;
    };

    PreferenceStore *store() const;
    std::optional<QString> readText(const QString &key) const;
    std::optional<bool> readBool(const QString &key) const;
    bool writeText(const QString &key, const QString &value);
    bool writeOptionalText(const QString &key, const std::optional<QString> &value);
    bool writeBool(const QString &key, bool value);
    bool writeInt(const QString &key, qint64 value);
    bool writeJson(const QString &key, const nlohmann::ordered_json &map);
    bool removeKey(const QString &key);
    std::optional<QString> readWarm(WarmValue &warm, const QString &key) const;
    bool writeWarm(WarmValue &warm, const QString &key, const QString &value);
    std::optional<nlohmann::ordered_json> readJsonTolerant(const QString &key) const;
    std::optional<nlohmann::ordered_json> readJsonStrict(const QString &key, QString *error) const;
    std::optional<ScreenTier> readTier(const QString &key) const;

    bool m_useGlobalStore = true;
    QPointer<PreferenceStore> m_store;

    mutable WarmValue m_ipAddress;
    mutable WarmValue m_portService;
    mutable WarmValue m_connectionType;
    mutable WarmValue m_splashScreenFilePath;
    mutable WarmValue m_deviceLocation;
};
