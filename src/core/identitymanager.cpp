/*
 * Keeps the player's identity, settings and assigned content as key-value entries in a preference
 * store. The public getters and setters mostly just pair a fixed key with one of the typed
 * helpers, which look the store up on each call and report a missing one as an absent value or a
 * failed write. Five connection, splash and location values also have an in-memory copy, filled by
 * the first read or by a save, and the warm snapshot is built from those copies alone. Maps are
 * stored as JSON text and decoded again on each read.
 */
#include "core/identitymanager.h"

#include "base/appfunctions.h"
#include "base/jsontext.h"

namespace {

// Not owned. Whoever installs a manager keeps it alive while it is installed and passes nullptr to
// setInstance() before destroying it.
IdentityManager *g_override = nullptr;

// Decodes a stored map; on failure gives absent and the reason.
std::optional<nlohmann::ordered_json> decodeObject(const QString &text, QString &error)
{
    return parseJsonObject(text.toUtf8(), &error);
}

} // namespace

// Without a store the manager is bound to no particular one: it asks for the global store at each
// access, so it can be built before that store exists and follows a later replacement.
IdentityManager::IdentityManager(PreferenceStore *store) : m_useGlobalStore(store == nullptr), m_store(store) {}

IdentityManager &IdentityManager::instance()
{
    if (g_override)
        return *g_override;
    // Built on the first call that finds no override, and kept from then on. Clearing an override
    // therefore returns to the same manager with its in-memory copies intact.
    static IdentityManager manager;
    return manager;
}

void IdentityManager::setInstance(IdentityManager *manager)
{
    g_override = manager;
}

// ---- store access -------------------------------------------------------------------------

PreferenceStore *IdentityManager::store() const
{
    // The flag decides, not the pointer. A manager that was given its own store has no store at
    // all once the pointer is null; it does not slip over to the global one and write there.
    return m_useGlobalStore ? PreferenceStore::instance() : m_store.data();
}

std::optional<QString> IdentityManager::readText(const QString &key) const
{
    const PreferenceStore *s = store();
    // A missing store and a missing key look the same to the caller: both give an absent value.
    return s ? s->getString(key) : std::nullopt;
}

std::optional<bool> IdentityManager::readBool(const QString &key) const
{
    const PreferenceStore *s = store();
    return s ? s->getBool(key) : std::nullopt;
}

bool IdentityManager::writeText(const QString &key, const QString &value)
{
    PreferenceStore *s = store();
    return s && s->setString(key, value);
}

// Absent and empty text both remove the entry, so a later read gives an absent value and not an
// empty string. The result is then that of the removal.
bool IdentityManager::writeOptionalText(const QString &key, const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return removeKey(key);
    return writeText(key, *value);
}

bool IdentityManager::writeBool(const QString &key, bool value)
{
    PreferenceStore *s = store();
    return s && s->setBool(key, value);
}

bool IdentityManager::writeInt(const QString &key, qint64 value)
{
    PreferenceStore *s = store();
    return s && s->setInt(key, value);
}

bool IdentityManager::writeJson(const QString &key, const nlohmann::ordered_json &map)
{
    return writeText(key, jsonToQString(map));
}

bool IdentityManager::removeKey(const QString &key)
{
    PreferenceStore *s = store();
    return s && s->remove(key);
}

// Reads the store once and answers from memory afterwards. The getters are const, yet this fills
// the copy they pass in, so the copies have to be mutable members.
std::optional<QString> IdentityManager::readWarm(WarmValue &warm, const QString &key) const
{
    // Tests the flag and not the value, because a key that was missing at the first read is
    // remembered too: the copy is then loaded with an absent value, and later calls do not ask the
    // store again.
    if (warm.loaded)
        return warm.value;
    const PreferenceStore *s = store();
    if (!s)
        return std::nullopt; // no store yet: nothing was read, so nothing is cached
    warm.value = s->getString(key);
    warm.loaded = true;
    return warm.value;
}

// Writes the store and the copy together. A value that has a warm copy must be saved through here;
// writing its key with writeText() or saveValue() would leave readWarm() answering with the
// earlier value.
bool IdentityManager::writeWarm(WarmValue &warm, const QString &key, const QString &value)
{
    PreferenceStore *s = store();
    // The copy stays untouched here, so it does not hold a value that no store has received.
    if (!s)
        return false;
    const bool ok = s->setString(key, value);
    // The store keeps the new value in memory even when the file write failed; so does the copy.
    warm.value = value;
    // A save counts as a first read: the getter that follows answers from the copy without going
    // to the store.
    warm.loaded = true;
    return ok;
}

// For callers that treat unreadable data like missing data. Text that does not decode to a JSON
// object gives an absent result and a log line; a missing key gives an absent result silently.
std::optional<nlohmann::ordered_json> IdentityManager::readJsonTolerant(const QString &key) const
{
    const auto text = readText(key);
    if (!text)
        return std::nullopt;
    QString error;
    auto decoded = decodeObject(*text, error);
    if (!decoded)
        safePrint(QStringLiteral("❗ Error decoding offline screen assignment JSON: ") + error, 1);
    return decoded;
}

// For callers that need to tell damaged data from missing data. The reason is written only when
// decoding fails; after a success or a missing key *error keeps what it held, so pass in an empty
// string and test it afterwards.
std::optional<nlohmann::ordered_json> IdentityManager::readJsonStrict(const QString &key, QString *error) const
{
    const auto text = readText(key);
    if (!text)
        return std::nullopt;
    QString reason;
    auto decoded = decodeObject(*text, reason);
    if (!decoded && error)
        *error = reason;
    return decoded;
}

// Tiers are stored by name, as screenTierName() gives it, and not by number. Renaming a tier
// therefore affects values already stored on devices.
std::optional<ScreenTier> IdentityManager::readTier(const QString &key) const
{
    const auto name = readText(key);
    if (!name)
        return std::nullopt;
    return screenTierFromName(*name);
}

// ---- server connection --------------------------------------------------------------------

std::optional<QString> IdentityManager::get_IpAddress() const
{
    // The key must be the same text in the getter and the setter, since the pair shares one copy:
    // with two different keys the value would read back correctly until the next start and then be
    // gone.
    return readWarm(m_ipAddress, QStringLiteral("IpAddress"));
}
bool IdentityManager::save_IpAddress(const QString &value)
{
    return writeWarm(m_ipAddress, QStringLiteral("IpAddress"), value);
}
std::optional<QString> IdentityManager::get_PortServiceIp() const
{
    return readWarm(m_portService, QStringLiteral("PortServiceIp"));
}
bool IdentityManager::save_PortServiceIp(const QString &value)
{
    return writeWarm(m_portService, QStringLiteral("PortServiceIp"), value);
}
std::optional<QString> IdentityManager::get_ConnectionType() const
{
    return readWarm(m_connectionType, QStringLiteral("ConnectionType"));
}
bool IdentityManager::save_ConnectionType(const QString &value)
{
    return writeWarm(m_connectionType, QStringLiteral("ConnectionType"), value);
}

// ---- registration and pairing -------------------------------------------------------------

std::optional<QString> IdentityManager::get_RegisterID() const
{
    return readText(QStringLiteral("RegisterID"));
}
// The stored key ends in "ID" while the method name ends in "Id". The key text is what finds
// existing data, so it has to stay as it is.
bool IdentityManager::save_RegisterId(const QString &value)
{
    return writeText(QStringLiteral("RegisterID"), value);
}
std::optional<nlohmann::ordered_json> IdentityManager::getRegistryData() const
{
    return readJsonTolerant(QStringLiteral("registry_data"));
}
bool IdentityManager::saveRegistryData(const nlohmann::ordered_json &map)
{
    return writeJson(QStringLiteral("registry_data"), map);
}
std::optional<QString> IdentityManager::getQrPath() const
{
    return readText(QStringLiteral("qrPath"));
}
bool IdentityManager::saveQrPath(const QString &value)
{
    return writeText(QStringLiteral("qrPath"), value);
}
std::optional<QString> IdentityManager::getDeviceApiKey() const
{
    return readText(QStringLiteral("deviceApiKey"));
}
bool IdentityManager::saveDeviceApiKey(const QString &value)
{
    return writeText(QStringLiteral("deviceApiKey"), value);
}
std::optional<QString> IdentityManager::get_AppKey() const
{
    return readText(QStringLiteral("appKey"));
}
// Takes an optional so that the caller can withdraw the key: an absent or empty value deletes the
// entry, and get_AppKey() then gives an absent value.
bool IdentityManager::save_AppKey(const std::optional<QString> &value)
{
    return writeOptionalText(QStringLiteral("appKey"), value);
}
std::optional<QString> IdentityManager::get_ScreenType() const
{
    return readText(QStringLiteral("screenType"));
}
bool IdentityManager::save_ScreenType(const std::optional<QString> &value)
{
    return writeOptionalText(QStringLiteral("screenType"), value);
}
std::optional<QString> IdentityManager::get_CompanyId() const
{
    return readText(QStringLiteral("CompanyId"));
}
bool IdentityManager::save_CompanyId(const QString &value)
{
    return writeText(QStringLiteral("CompanyId"), value);
}
std::optional<QString> IdentityManager::get_ScreenId() const
{
    return readText(QStringLiteral("screenId"));
}
bool IdentityManager::save_ScreenId(const QString &value)
{
    return writeText(QStringLiteral("screenId"), value);
}
std::optional<QString> IdentityManager::get_ScreenName() const
{
    return readText(QStringLiteral("screenName"));
}
bool IdentityManager::save_ScreenName(const QString &value)
{
    return writeText(QStringLiteral("screenName"), value);
}
std::optional<QString> IdentityManager::get_LanguageCode() const
{
    return readText(QStringLiteral("LanguageCode"));
}
bool IdentityManager::save_LanguageCodes(const QString &value)
{
    return writeText(QStringLiteral("LanguageCode"), value);
}
std::optional<QString> IdentityManager::getValue(const QString &key) const
{
    return readText(key);
}
// Writes under a key of the caller's choice, in the same key space as the named settings. A key
// such as "screenId" would replace the value that get_ScreenId() reads.
bool IdentityManager::saveValue(const QString &key, const QString &value)
{
    return writeText(key, value);
}

// ---- device facts -------------------------------------------------------------------------

std::optional<QString> IdentityManager::get_deviceId() const
{
    return readText(QStringLiteral("deviceId"));
}
bool IdentityManager::save_deviceId(const QString &value)
{
    return writeText(QStringLiteral("deviceId"), value);
}
bool IdentityManager::save_device_ip(const QString &value)
{
    return writeText(QStringLiteral("device_ip"), value);
}
bool IdentityManager::save_resolution(const QString &value)
{
    return writeText(QStringLiteral("resolution"), value);
}
bool IdentityManager::save_osType(const QString &value)
{
    return writeText(QStringLiteral("osType"), value);
}
std::optional<QString> IdentityManager::get_deviceLocation() const
{
    return readWarm(m_deviceLocation, QStringLiteral("deviceLocation"));
}
bool IdentityManager::save_deviceLocation(const QString &value)
{
    return writeWarm(m_deviceLocation, QStringLiteral("deviceLocation"), value);
}

// Has three outcomes: the map, an absent result without a reason when no location is stored, and
// an absent result with a reason when the text is not a JSON object or a coordinate is unusable.
// As in readJsonStrict(), *error is not cleared first.
std::optional<nlohmann::ordered_json> IdentityManager::get_deviceLocationMap(QString *error) const
{
    // Goes through the getter, so the text comes from the warm copy and only the decoding is
    // repeated on each call.
    const auto text = get_deviceLocation();
    if (!text)
        return std::nullopt;
    QString reason;
    const auto decoded = decodeObject(*text, reason);
    if (!decoded) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    // Built afresh with the two coordinates, latitude first, so other stored fields are dropped:
    // {"city":"A","longitude":46.5,"latitude":24.5} gives {"latitude":24.5,"longitude":46.5}.
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    for (const char *name : {"latitude", "longitude"}) {
        const auto it = decoded->find(name);
        // A coordinate stored as text, such as "24.5" in quotes, is refused like a missing one.
        // One bad coordinate discards the whole result, so callers do not get half a position.
        if (it == decoded->end() || !it->is_number()) {
            if (error)
                *error = QStringLiteral("deviceLocation has no numeric \"%1\"").arg(QLatin1String(name));
            return std::nullopt;
        }
        result[name] = it->get<double>(); // whole numbers become reals: 24 -> 24.0
    }
    return result;
}

// An absent result means no value could be read, which differs from a stored false. Callers choose
// their own default; the other yes/no getters work the same way.
std::optional<bool> IdentityManager::getUsbDebugging() const
{
    return readBool(QStringLiteral("usbDebugging"));
}
bool IdentityManager::saveUsbDebugging(bool value)
{
    return writeBool(QStringLiteral("usbDebugging"), value);
}
std::optional<bool> IdentityManager::getDeveloperOptions() const
{
    return readBool(QStringLiteral("developerOptions"));
}
bool IdentityManager::saveDeveloperOptions(bool value)
{
    return writeBool(QStringLiteral("developerOptions"), value);
}

// ---- assignment, designs and splash -------------------------------------------------------

std::optional<nlohmann::ordered_json> IdentityManager::getScreenAssignmentData() const
{
    // Damaged assignment data counts as none, whereas get_JsonDesign() below hands the decoding
    // error to its caller.
    return readJsonTolerant(QStringLiteral("screen_assignment_data"));
}
bool IdentityManager::saveScreenAssignmentData(const nlohmann::ordered_json &map)
{
    return writeJson(QStringLiteral("screen_assignment_data"), map);
}
std::optional<nlohmann::ordered_json> IdentityManager::get_JsonDesign(QString *error) const
{
    return readJsonStrict(QStringLiteral("JsonDesign"), error);
}
bool IdentityManager::save_JsonDesign(const nlohmann::ordered_json &map)
{
    return writeJson(QStringLiteral("JsonDesign"), map);
}
bool IdentityManager::save_SplashScreen(const nlohmann::ordered_json &map)
{
    return writeJson(QStringLiteral("splashDesign"), map);
}
bool IdentityManager::save_AssignmentId(const QString &value)
{
    return writeText(QStringLiteral("assignmentId"), value);
}
std::optional<QString> IdentityManager::get_ObjectId() const
{
    return readText(QStringLiteral("objectId"));
}
bool IdentityManager::save_ObjectId(const QString &value)
{
    return writeText(QStringLiteral("objectId"), value);
}
std::optional<QString> IdentityManager::get_ObjectType() const
{
    return readText(QStringLiteral("objectType"));
}
bool IdentityManager::save_ObjectType(const QString &value)
{
    return writeText(QStringLiteral("objectType"), value);
}
std::optional<QString> IdentityManager::get_SplashScreenFilePath() const
{
    return readWarm(m_splashScreenFilePath, QStringLiteral("splashScreenFilePath"));
}
bool IdentityManager::save_SplashScreenFilePath(const QString &value)
{
    return writeWarm(m_splashScreenFilePath, QStringLiteral("splashScreenFilePath"), value);
}
bool IdentityManager::save_SplashScreenId(const QString &value)
{
    return writeText(QStringLiteral("splashScreenId"), value);
}
bool IdentityManager::save_SplashScreenName(const QString &value)
{
    return writeText(QStringLiteral("splashScreenName"), value);
}
bool IdentityManager::save_SplashScreenPublishedRefId(const QString &value)
{
    return writeText(QStringLiteral("splashScreenPublishedRefId"), value);
}

// ---- per-object references and data -------------------------------------------------------

QString IdentityManager::objectReferenceKey(const QString &type, const QString &id)
{
    // Type "playlist" and id "42" give "playlist_42_ref". The type and id are joined without
    // escaping, so "a_b" with "c" and "a" with "b_c" both give "a_b_c_ref".
    return type + QLatin1Char('_') + id + QStringLiteral("_ref");
}

// Differs from the reference key only in its ending, so the two entries of one object sit side by
// side: "playlist_42_data" next to "playlist_42_ref".
QString IdentityManager::objectDataKey(const QString &type, const QString &id)
{
    return type + QLatin1Char('_') + id + QStringLiteral("_data");
}

std::optional<QString> IdentityManager::getObjectReference(const QString &type, const QString &id) const
{
    return readText(objectReferenceKey(type, id));
}

// Stricter than asking whether the entry exists: an empty stored reference counts as none.
bool IdentityManager::hasObjectReference(const QString &type, const QString &id) const
{
    const auto reference = getObjectReference(type, id);
    return reference && !reference->isEmpty();
}

// An object without a stored reference counts as changed, so a first sighting is handled like an
// update. With "r1" stored, "r1" gives false and "r2" gives true; the comparison is exact and
// case-sensitive.
bool IdentityManager::hasReferenceChanged(const QString &type, const QString &id, const QString &reference) const
{
    const auto stored = getObjectReference(type, id);
    return !stored || *stored != reference;
}

bool IdentityManager::saveObjectReference(const QString &type, const QString &id, const QString &reference)
{
    return writeText(objectReferenceKey(type, id), reference);
}

// Stores the data only. The reference is a separate entry, written by saveObjectReference(), so
// hasReferenceChanged() gives the same answer before and after this call.
bool IdentityManager::saveObjectData(const QString &type, const QString &id, const nlohmann::ordered_json &map)
{
    if (!writeJson(objectDataKey(type, id), map))
        return false;
    safePrint(QStringLiteral("💾 Saved ") + type + QStringLiteral(" data for: ") + id, 1);
    return true;
}

// Uses the caller's key as it is, without adding a type or an ending, so reading and saving a
// design need exactly the same key text.
std::optional<nlohmann::ordered_json> IdentityManager::get_WidgetDesign(const QString &key, QString *error) const
{
    return readJsonStrict(key, error);
}

bool IdentityManager::save_WidgetDesign(const QString &key, const nlohmann::ordered_json &map)
{
    return writeJson(key, map);
}

// ---- values of the assigned object --------------------------------------------------------

bool IdentityManager::save_PlaylistItems(const QString &value)
{
    return writeText(QStringLiteral("playlistItems"), value);
}
bool IdentityManager::save_PlaylistTotalDuration(const QString &value)
{
    return writeText(QStringLiteral("playlistTotalDuration"), value);
}
bool IdentityManager::save_PlaylistId(const QString &value)
{
    return writeText(QStringLiteral("playlistId"), value);
}
bool IdentityManager::save_WebPagePublishedRefId(const QString &value)
{
    return writeText(QStringLiteral("webPagePublishedRefId"), value);
}
bool IdentityManager::save_WebPageName(const QString &value)
{
    return writeText(QStringLiteral("webPageName"), value);
}
bool IdentityManager::save_WebPageUrl(const QString &value)
{
    return writeText(QStringLiteral("webPageUrl"), value);
}
bool IdentityManager::save_WebPageId(const QString &value)
{
    return writeText(QStringLiteral("webPageId"), value);
}
bool IdentityManager::save_WebPageQrCodePath(const QString &value)
{
    return writeText(QStringLiteral("webPageQrCodePath"), value);
}
// Stored as an integer entry, not as text, so it has to be read back with the store's integer
// access and not through getValue().
bool IdentityManager::save_WebPageScrollSpeed(qint64 value)
{
    return writeInt(QStringLiteral("webPageScrollSpeed"), value);
}
bool IdentityManager::save_WebPageRefreshInterval(qint64 value)
{
    return writeInt(QStringLiteral("webPageRefreshInterval"), value);
}
bool IdentityManager::save_WebPageAutoScroll(bool value)
{
    return writeBool(QStringLiteral("webPageAutoScroll"), value);
}
bool IdentityManager::save_WebPageAllowInteraction(bool value)
{
    return writeBool(QStringLiteral("webPageAllowInteraction"), value);
}
bool IdentityManager::save_MediaType(const QString &value)
{
    return writeText(QStringLiteral("mediaType"), value);
}
bool IdentityManager::save_MediaFilePath(const QString &value)
{
    return writeText(QStringLiteral("mediaFilePath"), value);
}
bool IdentityManager::save_MediaName(const QString &value)
{
    return writeText(QStringLiteral("mediaName"), value);
}
bool IdentityManager::save_MediaId(const QString &value)
{
    return writeText(QStringLiteral("mediaId"), value);
}

// ---- playback and device settings ---------------------------------------------------------

std::optional<bool> IdentityManager::get_muteAudioValue() const
{
    return readBool(QStringLiteral("muteAudio"));
}
bool IdentityManager::save_muteAudioValue(bool value)
{
    return writeBool(QStringLiteral("muteAudio"), value);
}
std::optional<bool> IdentityManager::get_launchOnStartup() const
{
    return readBool(QStringLiteral("launchOnStartup"));
}
bool IdentityManager::save_launchOnStartup(bool value)
{
    return writeBool(QStringLiteral("launchOnStartup"), value);
}
std::optional<bool> IdentityManager::get_allowInteraction() const
{
    return readBool(QStringLiteral("allowInteraction"));
}
bool IdentityManager::save_allowInteraction(bool value)
{
    return writeBool(QStringLiteral("allowInteraction"), value);
}
std::optional<QString> IdentityManager::getContentFit() const
{
    return readText(QStringLiteral("contentFit"));
}
std::optional<bool> IdentityManager::getFullScreen() const
{
    return readBool(QStringLiteral("fullScreen"));
}
bool IdentityManager::saveFullScreen(bool value)
{
    return writeBool(QStringLiteral("fullScreen"), value);
}
std::optional<bool> IdentityManager::getEnableLogging() const
{
    return readBool(QStringLiteral("enableLogging"));
}
bool IdentityManager::saveEnableLogging(bool value)
{
    return writeBool(QStringLiteral("enableLogging"), value);
}
std::optional<bool> IdentityManager::getSoftwareDecoding() const
{
    return readBool(QStringLiteral("softwareDecoding"));
}
bool IdentityManager::saveSoftwareDecoding(bool value)
{
    return writeBool(QStringLiteral("softwareDecoding"), value);
}
std::optional<bool> IdentityManager::getVerboseLogging() const
{
    return readBool(QStringLiteral("verboseLoggingKey"));
}
bool IdentityManager::saveVerboseLogging(bool value)
{
    return writeBool(QStringLiteral("verboseLoggingKey"), value);
}
std::optional<ScreenTier> IdentityManager::getClassificationOverride() const
{
    return readTier(QStringLiteral("classificationOverride"));
}
// An absent tier deletes the entry, which is how an override is lifted:
// getClassificationOverride() then gives an absent value again.
bool IdentityManager::saveClassificationOverride(std::optional<ScreenTier> tier)
{
    if (!tier)
        return removeKey(QStringLiteral("classificationOverride"));
    return writeText(QStringLiteral("classificationOverride"), screenTierName(*tier));
}

// ---- screen capability --------------------------------------------------------------------

std::optional<ScreenTier> IdentityManager::getLastCachedTierForAssets() const
{
    return readTier(QStringLiteral("lastCachedTierForAssets"));
}
bool IdentityManager::saveLastCachedTierForAssets(ScreenTier tier)
{
    return writeText(QStringLiteral("lastCachedTierForAssets"), screenTierName(tier));
}

// ---- warm snapshot and wipe ---------------------------------------------------------------

std::optional<IdentityCacheSnapshot> IdentityManager::warmIdentitySnapshot() const
{
    // Looks at the copies only and does not read the store. The snapshot stays absent until each
    // of the five has been read or saved once, so callers have to run the getters first.
    for (const WarmValue *warm :
         {&m_ipAddress, &m_portService, &m_connectionType, &m_splashScreenFilePath, &m_deviceLocation}) {
        if (!warm->loaded)
            return std::nullopt;
    }
    // Loaded is not enough for these four: a key that was read and found missing also leaves no
    // snapshot. The location is left out of this test because the snapshot can carry it as absent.
    if (!m_ipAddress.value || !m_portService.value || !m_connectionType.value || !m_splashScreenFilePath.value)
        return std::nullopt;
    // Dereferencing the four is valid because of the test above. The location is passed on as an
    // optional, so a device without one still gets a snapshot.
    return IdentityCacheSnapshot{*m_ipAddress.value, *m_portService.value, *m_connectionType.value,
                                 *m_splashScreenFilePath.value, m_deviceLocation.value};
}

bool IdentityManager::clearAll()
{
    PreferenceStore *s = store();
    return s && s->clear();
}
