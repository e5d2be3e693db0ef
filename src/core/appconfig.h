#pragma once

#include <QString>

#include <optional>

// Read-only access to the configuration asset shipped with the installation: the management
// server's address, realm, queue port and the branding texts and images. Every value is read in
// its text form (8080 -> "8080", see core/jsontext.h); before a successful load, and for a
// missing or null key, the text is empty.
class AppConfig {
public:
    // "<dir of the executable>/assets/config/Ombrel-config.json".
    static QString defaultAssetPath();

    // Reads and decodes the asset. Gives the error text on failure and keeps what was held.
    // The asset must be a JSON object; a JSON null is accepted and leaves every key unread.
    static std::optional<QString> load();
    static std::optional<QString> load(const QString &path);
    static bool isLoaded();

    // The shared reader: empty text when nothing is loaded, the key is missing or null.
    static QString get(const QString &key);
    // For optional keys (public addresses and the like): the fallback when the value would read
    // as empty.
    static QString get(const QString &key, const QString &fallback);

    static QString connectionType() { return get(QStringLiteral("connectionType")); }
    static QString ipAddress() { return get(QStringLiteral("ipAddress")); }
    static QString portService() { return get(QStringLiteral("portService")); }
    static QString XRealm() { return get(QStringLiteral("XRealm")); }
    static QString qmsPort() { return get(QStringLiteral("qmsPort")); }
    static QString appTitleName() { return get(QStringLiteral("AppTitleName")); }
    static QString splash() { return get(QStringLiteral("splash")); }
    static QString logo() { return get(QStringLiteral("logo")); }
    static QString brandingImage() { return get(QStringLiteral("brandingImage")); }
    static QString productionLable() { return get(QStringLiteral("productionLable")); }
    static QString connectScreenTitle() { return get(QStringLiteral("connectScreenTitle")); }
    static QString connectScreenSubtitle() { return get(QStringLiteral("connectScreenSubtitle")); }
    static QString copySuccess() { return get(QStringLiteral("copySuccess")); }
    static QString noRegistryMessage() { return get(QStringLiteral("noRegistryMessage")); }

    // Drops the held asset so that tests start from nothing.
    static void resetForTests();
};
