#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class HttpClient;

// Fonts that designs name and the player does not carry: fetched once, cached in the documents
// folder, and registered with the text engine under the family the design uses.
class FontService {
public:
    // Downloads, checks, caches and registers one family; logs its failures and never raises. Callers
    // of a family whose load is running wait for that load; once it is over, failed or not, the next
    // call starts a new one.
    static QCoro::Task<> loadFont(QString family, QString url);
    // The families this service has registered in this process.
    static const QSet<QString> &loadedFonts();

    // At least 12 bytes starting with a TrueType, OpenType or collection tag.
    static bool isFontData(const QByteArray &bytes);
    // The family with \ / : * ? " < > | replaced by "_", plus ".ttf"; none when the family cannot
    // name a file inside the cache folder.
    static std::optional<QString> cacheFileName(const QString &family);
    // The folder the font cache lives in; the documents folder unless a test set another.
    static QString documentsFolder();
    static void setDocumentsFolder(const QString &folder);
    // Hands the blocks to the text engine and makes `family` draw with them; false when the engine
    // took none of them. A family already handed over in this process is not handed over again.
    static bool registerFamily(const QString &family, const QList<QByteArray> &blocks);

    // The client all font downloads go through.
    static HttpClient &http();
    // Forgets which families loaded, as a new start would; the text engine keeps what it registered,
    // and so does the record of it. Tests only.
    static void resetForTests();
};

// The process-wide front of FontService: loads each family once and tells its listeners whenever an
// attempt is over.
class FontManager : public QObject {
    Q_OBJECT
public:
    explicit FontManager(QObject *parent = nullptr);
    static FontManager &instance();

    // True once the family has loaded; a failed family is not, so a later load tries it again.
    bool isLoaded(const QString &family) const { return m_families.contains(family); }
    // Completes when the attempt is over, whether it succeeded or not. Concurrent calls for one
    // family share one attempt.
    QCoro::Task<> loadFont(QString family, QString url);

Q_SIGNALS:
    // An attempt at the family is over (isLoaded tells whether it arrived); once per attempt.
    void familyAttempted(const QString &family);

private:
    QSet<QString> m_families;
    QSet<QString> m_attempting;
};

// Every upright weight of a family from the public web-font service, with its own cache folder.
class GoogleFontService {
public:
    // True when the family is usable; one load per family runs at a time, shared by its callers.
    static QCoro::Task<bool> load(QString family);
    // <documents>/google_fonts_v2/<family with every run of non-alphanumerics replaced by "_">;
    // none when nothing of the name is left.
    static std::optional<QString> cacheDir(const QString &family);
    // The CSS address of the service ("webFontServiceUrl" in the configuration).
    static QString serviceUrl();
    static bool isLoaded(const QString &family);
    static void resetForTests();
};

// A server-relative font path made absolute below the configured server; "" for an empty path.
QString getFontUrl(const std::optional<QString> &path);

// Registers every font file of the folder (the fonts shipped with the player); gives the families.
QStringList registerBundledFonts(const QString &folder);
