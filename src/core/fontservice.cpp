/*
 * Brings fonts that designs name into the text engine along two routes: a file from the configured
 * server, or the upright weights of a Google family. Both look in their disk cache first, download
 * on a miss, and end in registerFamily, which hands a family over once per process. While a load
 * runs, a PendingFontLoad in a map lets later callers wait for it; finishPending removes the
 * record and wakes them. The loaded sets, pending maps and flags are process-wide and have no
 * lock, so everything here has to stay on the GUI thread, where fonts are added.
 */
#include "core/fontservice.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <stdexcept>

#include "base/appfunctions.h"
#include "core/fontfacekeeper.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "net/httpclient.h"

namespace {

// Fonts are far larger than server answers; a whole CJK family still fits.
constexpr qint64 kMaxFontBytes = 48 * 1024 * 1024;

// Families the server route has loaded. Kept apart from registeredFamilies() because
// resetForTests() may clear this one, while the text engine cannot forget what it was given.
QSet<QString> &loadedSet()
{
    static QSet<QString> families;
    return families;
}

// Empty means that no override is set, and documentsFolder() then asks the platform.
QString &documentsOverride()
{
    static QString folder;
    return folder;
}

HttpOptions fontOptions(const QString &tag)
{
    HttpOptions options;
    options.maxBodyBytes = kMaxFontBytes;
    options.logTag = tag;
    return options;
}

// Compares cleaned absolute paths as text, so ".." is resolved before the test and the file need
// not exist. The slash added to the root matters: without it "/data/docs2/a.ttf" would count as
// inside "/data/docs".
bool insideFolder(const QString &folder, const QString &path)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(root);
}

// Raises when the file cannot be opened; both load coroutines catch that and end as a failed load.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// One web-font load that several callers may wait for.
class PendingFontLoad : public QObject {
    Q_OBJECT
public:
    // Set before done() is emitted, so a caller that arrives after the signal sees it and does not
    // wait for a signal that will not come again.
    bool finished = false;
    // Means something only once finished is true. Only the Google route reads it; server callers
    // look in loadedFonts().
    bool result = false;
Q_SIGNALS:
    void done();
};

// The Google loads running now, one per family. The server route has its own map, so the same
// family name asked of both routes does not join the wrong load.
QHash<QString, QPointer<PendingFontLoad>> &pendingLoads()
{
    static QHash<QString, QPointer<PendingFontLoad>> pending;
    return pending;
}

// The server-font loads running now, one per family: every text of a family that asks meanwhile
// waits for it instead of fetching and registering its own copy.
QHash<QString, QPointer<PendingFontLoad>> &pendingServerLoads()
{
    static QHash<QString, QPointer<PendingFontLoad>> pending;
    return pending;
}

// Families handed to the text engine in this process. It keeps every copy it is given for good, so a
// family is handed over once whatever loads it again.
QSet<QString> &registeredFamilies()
{
    static QSet<QString> families;
    return families;
}

// Ends a load on either route: it takes the record out of the map, fills in the outcome, then
// wakes the waiters. The record is compared first, so that a newer load's entry under the same
// family would be left alone.
void finishPending(QHash<QString, QPointer<PendingFontLoad>> &map, const QString &family,
                   const QPointer<PendingFontLoad> &pending, bool result)
{
    // Gone from the map before anyone resumes: a failed load leaves nothing behind, and the next
    // request starts afresh.
    if (map.value(family) == pending)
        map.remove(family);
    if (!pending)
        return;
    // Both fields are set before the signal, because waiters may resume inside the emit.
    pending->finished = true;
    pending->result = result;
    Q_EMIT pending->done();
    // Deferred, not immediate: when a load ends without suspending, the function that started it
    // still reads this record after the call returns.
    pending->deleteLater();
}

// Families the Google route has loaded. An entry is made only after registerFamily() succeeded, so
// a failed family is tried again by the next load().
QSet<QString> &googleLoaded()
{
    static QSet<QString> families;
    return families;
}

bool &legacyCleaned()
{
    static bool cleaned = false;
    return cleaned;
}

// Removes the "google_fonts" folder; the current cache is in "google_fonts_v2" and is not touched.
// A failure is only logged and does not stop the font load that called this.
void removeLegacyCache()
{
    if (legacyCleaned())
        return;
    // Set before the work, so a folder that cannot be deleted is tried once per process and not
    // again with every family.
    legacyCleaned() = true;
    const QString legacy = FontService::documentsFolder() + QStringLiteral("/google_fonts");
    if (!QFileInfo::exists(legacy))
        return;
    if (QDir(legacy).removeRecursively())
        safePrint(QStringLiteral("🧹 Deleted old Google font cache: ") + legacy, 3);
    else
        safePrint(QStringLiteral("⚠️ Could not delete old Google font cache: cannot remove ") + legacy, 3);
}

// Reads the .ttf files of a family's folder in name order, so 100.ttf comes before 400.ttf. A
// missing folder gives an empty list, which sends runGoogleLoad() to the network; an unreadable
// file raises and fails the load.
QList<QByteArray> cachedWeights(const QString &folder)
{
    QList<QByteArray> blocks;
    QDir dir(folder);
    if (!dir.exists())
        return blocks;
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (name.endsWith(QStringLiteral(".ttf")))
            blocks << readFile(dir.filePath(name));
    }
    return blocks;
}

// Fetches the family's style sheet, then the font file named by each upright @font-face block,
// saving each under its weight. Returns the bytes, so registration does not depend on the disk.
// The parameters are taken by value because the coroutine outlives the caller's arguments once it
// suspends.
QCoro::Task<QList<QByteArray>> downloadGoogleFamily(QString family, QString folder)
{
    safePrint(QStringLiteral("🌐 Downloading Google font: ") + family, 3);
    QString name = family.trimmed();
    // "Open Sans" is asked for as "Open+Sans".
    name.replace(QLatin1Char(' '), QLatin1Char('+'));
    QUrl url(GoogleFontService::serviceUrl());
    // The "+" stands for the blanks and must reach the service as it is.
    const QString query = QStringLiteral("family=") + QString::fromUtf8(QUrl::toPercentEncoding(name, "+")) +
                          QStringLiteral(":100,200,300,400,500,600,700,800,900") +
                          QStringLiteral("&subset=latin,latin-ext,arabic,cyrillic,cyrillic-ext,greek,greek-ext,"
                                         "hebrew,vietnamese");
    url.setQuery(query, QUrl::StrictMode);
    const HttpResponse css = co_await FontService::http().get(url, fontOptions(QStringLiteral("google-font-css")));
    if (css.status != 200) {
        throw std::runtime_error(QStringLiteral("\"%1\" is not a Google font (HTTP %2)")
                                     .arg(family, QString::number(css.status))
                                     .toStdString());
    }
    // Created only after the service has accepted the family, so an unknown name leaves no empty
    // folder behind.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Cannot create %1").arg(folder).toStdString());

    QList<QByteArray> blocks;
    const QString text = QString::fromUtf8(css.body);
    static const QRegularExpression weightPattern(QStringLiteral("font-weight:\\s*(\\d+)"));
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(QStringLiteral("@font-face"), from);
        if (at < 0)
            break;
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        // Without a closing brace the block runs to the end of the text, and the next line moves
        // the search there too, so the loop ends after this block.
        const QString block = text.mid(open + 1, close < 0 ? -1 : close - open - 1);
        from = close < 0 ? text.size() : close + 1;
        // Files are named by weight alone, so an italic 400 would overwrite the upright 400.ttf.
        if (block.contains(QStringLiteral("font-style: italic")))
            continue;
        const qsizetype urlAt = block.indexOf(QStringLiteral("url("));
        if (urlAt < 0)
            continue;
        const qsizetype urlEnd = block.indexOf(QLatin1Char(')'), urlAt);
        if (urlEnd < 0)
            continue;
        // Skips the four characters of "url(" and stops before the ")": url("a.ttf") gives "a.ttf"
        // still in its quotes, which the next step strips. The size check there keeps a lone quote
        // mark from counting as a pair.
        QString address = block.mid(urlAt + 4, urlEnd - urlAt - 4).trimmed();
        if (address.size() >= 2 && (address.front() == u'"' || address.front() == u'\'') &&
            address.back() == address.front())
            address = address.mid(1, address.size() - 2);
        const QRegularExpressionMatch weight = weightPattern.match(block);
        const QString weightName = weight.hasMatch() ? weight.captured(1) : QStringLiteral("400");
        // Resolving against the style sheet's address lets a relative font address work as well as
        // an absolute one.
        const HttpResponse file =
            co_await FontService::http().get(url.resolved(QUrl(address)), fontOptions(QStringLiteral("google-font")));
        // One weight that cannot be had does not cost the family its others.
        if (file.status != 200)
            continue;
        // Kept in memory before saving, so a full or read-only disk loses only the cache copy.
        blocks << file.body;
        // QSaveFile puts the file in place only on commit(), so an interrupted write leaves no
        // partial .ttf for cachedWeights() to pick up.
        QSaveFile out(folder + QLatin1Char('/') + weightName + QStringLiteral(".ttf"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(file.body);
            out.commit();
        }
    }
    co_return blocks;
}

// The body of one Google load, started detached by GoogleFontService::load(). Failures are logged
// here, not passed on, because the callers wait on the pending record and not on this task.
QCoro::Task<> runGoogleLoad(QString family, QPointer<PendingFontLoad> pending)
{
    bool result = false;
    try {
        removeLegacyCache();
        const std::optional<QString> folder = GoogleFontService::cacheDir(family);
        if (!folder)
            throw std::runtime_error("the family names no cache folder");
        QList<QByteArray> blocks = cachedWeights(*folder);
        if (blocks.isEmpty())
            blocks = co_await downloadGoogleFamily(family, *folder);
        // An empty list means that no face could be fetched; the result then stays false without
        // an error line.
        if (!blocks.isEmpty()) {
            if (!FontService::registerFamily(family, blocks))
                throw std::runtime_error("the text engine took none of the files");
            googleLoaded().insert(family);
            safePrint(QStringLiteral("✅ Google font loaded: ") + family + QStringLiteral(" (") +
                          QString::number(blocks.size()) + QStringLiteral(" weights)"),
                      3);
            result = true;
        }
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Google font load error (") + family + QStringLiteral("): ") +
                      QString::fromUtf8(error.what()),
                  3);
    }
    // Placed after the try block so that success and failure both get here; otherwise the waiters
    // would hang and the family would stay pending.
    finishPending(pendingLoads(), family, pending, result);
}

} // namespace

// ---------------------------------------------------------------------------------------------

const QSet<QString> &FontService::loadedFonts()
{
    return loadedSet();
}

bool FontService::isFontData(const QByteArray &bytes)
{
    if (bytes.size() < 12)
        return false;
    // The first tag contains zero bytes, so it is built with an explicit length; as a plain C
    // string it would end at its first zero.
    const QByteArray tag = bytes.left(4);
    return tag == QByteArray("\x00\x01\x00\x00", 4) || tag == "OTTO" || tag == "true" || tag == "ttcf";
}

// "A/B: C" becomes "A_B_ C.ttf". A null character is refused outright, not replaced, and the
// finished path is then tested against the folder.
std::optional<QString> FontService::cacheFileName(const QString &family)
{
    if (family.isEmpty() || family.contains(QChar(0)))
        return std::nullopt;
    QString name = family;
    for (const QChar c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'})
        name.replace(c, QLatin1Char('_'));
    name += QStringLiteral(".ttf");
    const QString folder = documentsFolder();
    if (!insideFolder(folder, folder + QLatin1Char('/') + name))
        return std::nullopt;
    return name;
}

QString FontService::documentsFolder()
{
    if (!documentsOverride().isEmpty())
        return documentsOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Moves both caches, since GoogleFontService builds its folder on documentsFolder() too. An empty
// string goes back to the platform's folder.
void FontService::setDocumentsFolder(const QString &folder)
{
    documentsOverride() = folder;
}

// Adds each block to the font database, then points the design's family name at the families the
// files report. One accepted block is enough for success.
bool FontService::registerFamily(const QString &family, const QList<QByteArray> &blocks)
{
    // Shared by both routes: a family that one of them registered is accepted here without looking
    // at the new blocks.
    if (registeredFamilies().contains(family))
        return true;
    QStringList registered;
    // Has to come before the first addition, and nothing between here and the end of the loop
    // suspends, so no other task on this thread can bring a new font engine into use in between.
    keepFontFacesInUse();
    for (const QByteArray &bytes : blocks) {
        const int id = QFontDatabase::addApplicationFontFromData(bytes);
        if (id >= 0)
            registered += QFontDatabase::applicationFontFamilies(id);
    }
    // Several weights of a family often report the same name; nine files may leave one entry.
    registered.removeDuplicates();
    if (registered.isEmpty())
        return false;
    // The file's own family name rarely matches the design's; the design's name draws with it.
    if (!registered.contains(family)) {
        // insertSubstitutions() appends to what is there, so older substitutes would otherwise
        // stay ahead of the new ones.
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, registered);
    }
    // Recorded only on success, so a refused family can be offered again with other bytes.
    registeredFamilies().insert(family);
    return true;
}

HttpClient &FontService::http()
{
    // Created at first use and never deleted, so it is not torn down with the other statics while
    // a download may still refer to it.
    static HttpClient *client = new HttpClient();
    return *client;
}

void FontService::resetForTests()
{
    // registeredFamilies() stays as it is: the next loadFont() goes through cache and download
    // again, but registerFamily() then answers true without adding a second copy.
    loadedSet().clear();
}

namespace {

// The body of one server load: use the cached file if it looks like a font, otherwise download,
// check, save and register. Every way out passes finishPending() exactly once, or the callers in
// loadFont() would wait for ever.
QCoro::Task<> runServerLoad(QString family, QString url, QPointer<PendingFontLoad> pending)
{
    try {
        const std::optional<QString> fileName = FontService::cacheFileName(family);
        if (!fileName)
            throw std::runtime_error("the family names no cache file");
        const QString path = FontService::documentsFolder() + QLatin1Char('/') + *fileName;
        if (QFileInfo::exists(path)) {
            const QByteArray cached = readFile(path);
            if (FontService::isFontData(cached)) {
                if (!FontService::registerFamily(family, {cached}))
                    throw std::runtime_error("the text engine refused the cached font");
                loadedSet().insert(family);
                safePrint(QStringLiteral("💾 Font loaded from cache: ") + family, 3);
                // The early return skips the call at the end of the function, so the waiters are
                // woken here.
                finishPending(pendingServerLoads(), family, pending, true);
                co_return;
            }
            safePrint(QStringLiteral("🗑️ Cached font is invalid, deleting: ") + family, 3);
            // Control falls through to the download, which writes a new file under the same name.
            QFile::remove(path);
        }

        safePrint(QStringLiteral("🌐 Loading font: ") + family, 3);
        const HttpResponse answer = co_await FontService::http().get(QUrl(url), fontOptions(QStringLiteral("font")));
        if (answer.status != 200)
            throw std::runtime_error((QStringLiteral("Failed to download font: ") + family).toStdString());
        if (!FontService::isFontData(answer.body))
            throw std::runtime_error(
                (QStringLiteral("Downloaded file is not a TTF/OTF font: ") + family).toStdString());

        if (!QDir().mkpath(FontService::documentsFolder()))
            throw std::runtime_error("cannot create the documents folder");
        // Written beside the final name and then renamed, so a crash in mid-write cannot leave
        // half a font where the next start looks for its cache.
        const QString temporary = path + QStringLiteral(".tmp");
        {
            // The inner scope closes the file before the rename, which Windows refuses for an open
            // file. A short write, as on a full disk, is caught by comparing the byte counts.
            QFile out(temporary);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(answer.body) != answer.body.size() ||
                !out.flush())
                throw std::runtime_error(QStringLiteral("Cannot write %1").arg(temporary).toStdString());
            out.close();
        }
        // QFile::rename() does not overwrite, so a file already at the target would make it fail.
        QFile::remove(path);
        if (!QFile::rename(temporary, path)) {
            QFile::remove(temporary);
            throw std::runtime_error(QStringLiteral("Cannot rename %1").arg(temporary).toStdString());
        }
        safePrint(QStringLiteral("💾 Cached font (mobile): ") + family, 3);

        // Reached only once the file is saved: if the cache cannot be written, the family counts
        // as failed and is not registered.
        if (!FontService::registerFamily(family, {answer.body}))
            throw std::runtime_error("the text engine refused the font");
        loadedSet().insert(family);
        safePrint(QStringLiteral("✅ Font loaded: ") + family, 3);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Font load error (") + family + QStringLiteral("): ") +
                      QString::fromUtf8(error.what()),
                  3);
    }
    // The family is in the set only if registration succeeded, so this serves both the normal end
    // and the path through the catch.
    finishPending(pendingServerLoads(), family, pending, loadedSet().contains(family));
}

} // namespace

QCoro::Task<> FontService::loadFont(QString family, QString url)
{
    if (loadedSet().contains(family))
        co_return;
    QPointer<PendingFontLoad> pending = pendingServerLoads().value(family);
    if (!pending) {
        pending = new PendingFontLoad();
        // Entered before the load starts. A load that ends at once removes its own entry; inserted
        // afterwards, the finished record would stay in the map.
        pendingServerLoads().insert(family, pending);
        UncaughtErrors::runDetached(runServerLoad(family, url, pending));
    }
    // A font served from the cache can be over before runDetached() returns. Its done() has then
    // already been emitted, and waiting for it would never end.
    if (!pending || pending->finished)
        co_return;
    co_await waitForSignal(pending.data(), &PendingFontLoad::done);
}

// ---------------------------------------------------------------------------------------------

FontManager::FontManager(QObject *parent) : QObject(parent) {}

FontManager &FontManager::instance()
{
    static FontManager *manager = new FontManager();
    return *manager;
}

// Wraps the service's load with this manager's own bookkeeping. Of several concurrent callers,
// only the one that put the family into m_attempting emits familyAttempted, so listeners hear of
// each attempt once.
QCoro::Task<> FontManager::loadFont(QString family, QString url)
{
    if (m_families.contains(family))
        co_return;
    // Callers that ask while an attempt runs join the service's one load and leave the telling to
    // the caller that started it.
    const bool starts = !m_attempting.contains(family);
    if (starts)
        m_attempting.insert(family);
    // The manager may be destroyed during the wait; after it, no member may be touched until this
    // pointer has been checked.
    QPointer<FontManager> self(this);
    co_await FontService::loadFont(family, url);
    if (!self)
        co_return;
    // Only a family that arrived counts: a failed one (server down at start, say) is tried again by
    // the next text that asks for it.
    if (FontService::loadedFonts().contains(family))
        m_families.insert(family);
    if (!starts)
        co_return;
    // Cleared before the signal, so a listener that asks for the family again from its slot starts
    // a new attempt with its own signal.
    m_attempting.remove(family);
    Q_EMIT familyAttempted(family);
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<bool> GoogleFontService::load(QString family)
{
    if (googleLoaded().contains(family))
        co_return true;
    QPointer<PendingFontLoad> pending = pendingLoads().value(family);
    if (!pending) {
        pending = new PendingFontLoad();
        pendingLoads().insert(family, pending);
        UncaughtErrors::runDetached(runGoogleLoad(family, pending));
    }
    if (!pending)
        co_return googleLoaded().contains(family);
    // The load ended without suspending, as it can with cached weights. The record is still there
    // because its deletion is deferred.
    if (pending->finished)
        co_return pending->result;
    // A successful load leaves the family in the loaded set, which outlives the pending record.
    co_await waitForSignal(pending.data(), &PendingFontLoad::done);
    co_return googleLoaded().contains(family);
}

std::optional<QString> GoogleFontService::cacheDir(const QString &family)
{
    // A run of other characters becomes one "_", so "Open Sans" gives "Open_Sans". A name without
    // any ASCII letter or digit shrinks to "_" alone and is refused, since all such names would
    // share one folder.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    QString name = family;
    name.replace(others, QStringLiteral("_"));
    if (name.isEmpty() || name == u"_")
        return std::nullopt;
    return FontService::documentsFolder() + QStringLiteral("/google_fonts_v2/") + name;
}

QString GoogleFontService::serviceUrl()
{
    return AppConfig::get(QStringLiteral("webFontServiceUrl"), QStringLiteral("https://fonts.googleapis.com/css"));
}

bool GoogleFontService::isLoaded(const QString &family)
{
    return googleLoaded().contains(family);
}

void GoogleFontService::resetForTests()
{
    googleLoaded().clear();
    // Lets the next load look for the old cache folder again, as after a new start.
    legacyCleaned() = false;
}

// ---------------------------------------------------------------------------------------------

QString getFontUrl(const std::optional<QString> &path)
{
    qDebug().noquote() << QStringLiteral("🌐 getFontUrl called with: ") + path.value_or(QStringLiteral("null"));
    if (!path || path->isEmpty())
        return {};
    // A server path stays on the configured server: nothing in it may name another host or port.
    if (path->contains(QLatin1String("://")) || path->startsWith(QLatin1String("//"))) {
        safePrint(QStringLiteral("⚠️ Font path is not a path on the server: ") + *path, 1);
        return {};
    }
    QUrl url;
    url.setScheme(AppConfig::connectionType());
    url.setHost(AppConfig::ipAddress());
    bool numeric = false;
    // A port setting that is not a number leaves the port out, and url.port() then reads -1, which
    // the check below expects.
    const int port = AppConfig::portService().toInt(&numeric);
    if (numeric)
        url.setPort(port);
    // Read back from the URL, not from the configuration, because QUrl normalises host names, for
    // example to lower case; the later comparison would otherwise fail on spelling alone.
    const QString host = url.host();
    url.setPath(path->startsWith(QLatin1Char('/')) ? *path : QLatin1Char('/') + *path, QUrl::TolerantMode);
    // Confirms that setting the path changed neither host nor port. It also catches bad settings:
    // QUrl refuses a port of 70000 and reports -1, which differs from 70000, so the result is "".
    if (!url.isValid() || url.host() != host || url.port() != (numeric ? port : -1)) {
        safePrint(QStringLiteral("⚠️ Font path gives no address on the server: ") + *path, 1);
        return {};
    }
    const QString resolved = url.toString(QUrl::FullyEncoded);
    qDebug().noquote() << QStringLiteral("🌐 Resolved font URL: ") + resolved;
    return resolved;
}

QStringList registerBundledFonts(const QString &folder)
{
    QStringList families;
    // Once before the loop is enough, as the loop only adds fonts and puts none into use.
    keepFontFacesInUse();
    // Looks at the folder itself, not at its subfolders.
    QDirIterator it(folder, {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFont(path);
        // A file the engine refuses is logged and skipped; the rest are still registered.
        if (id < 0) {
            safePrint(QStringLiteral("⚠️ Bundled font not loaded: ") + path, 1);
            continue;
        }
        // One file can hold several families, and several files can share one, hence the removal
        // of duplicates below. No substitution is set up: these fonts draw under their own names.
        families += QFontDatabase::applicationFontFamilies(id);
    }
    families.removeDuplicates();
    return families;
}

#include "fontservice.moc"
