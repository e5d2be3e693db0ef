// The configuration asset, read from its file as at start-up, then every key read back.

#include <QFile>

#include "core/appconfig.h"
#include "fuzzinput.h"

// Writes the input over one fixed file in the scratch folder, loads it, and calls the getters when
// load() yields false. The reset at the end runs after either outcome, so one input's
// configuration does not carry over to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = QDir(fuzzinput::scratchDir()).filePath(QStringLiteral("Ombrel-config.json"));
    {
        // The inner block closes the file, which flushes the bytes to disk before load() reads
        // them.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(fuzzinput::bytes(data, size));
    }
    if (!AppConfig::load(path)) {
        (void)AppConfig::connectionType();
        (void)AppConfig::ipAddress();
        (void)AppConfig::portService();
        (void)AppConfig::XRealm();
        (void)AppConfig::qmsPort();
        (void)AppConfig::appTitleName();
        (void)AppConfig::splash();
        (void)AppConfig::connectScreenTitle();
        (void)AppConfig::noRegistryMessage();
        (void)AppConfig::get(QStringLiteral("internetProbeHost"), QStringLiteral("example.com"));
        (void)AppConfig::get(QStringLiteral("embedPlaceholderUrl"), QStringLiteral("https://example.com"));
    }
    AppConfig::resetForTests();
    return 0;
}
