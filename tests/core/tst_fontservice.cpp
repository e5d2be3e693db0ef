/*
 * Loads fonts from a small HTTP server inside the test and follows them through the download, the
 * cache folder, the registration and the drawn text. The server and the code under test share one
 * thread, so the tests wait by running the event loop and never by blocking. Each row starts with
 * a fresh cache folder, reset services and cleared request counts. What QFontDatabase has been
 * given stays for the whole process, however, so the loading tests use family names of their own.
 * Request counts show what was downloaded, and equal images show that two families are drawn with
 * the same face.
 */
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <thread>

#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/fontservice.h"

namespace {

// Gives an empty array when the file is not there. initTestCase turns that into a failure for the
// two main fonts, and the render thread test skips itself.
QByteArray systemFont(const char *name)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The word in the family, as pixels, to tell fonts apart.
QImage drawn(const QString &family)
{
    // Size, position and colours are fixed, so a difference between two images comes from the
    // face. A family that is not known still draws something, because Qt falls back to another
    // font.
    QImage image(320, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 44, QStringLiteral("Hamburgefonts"));
    return image;
}

// The faces a line of text is drawn with, as the scene graph's text nodes hold them.
QList<QRawFont> facesOf(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    QTextLayout layout(QStringLiteral("Harbour ferry"), font);
    // Glyph runs exist only once the text has been laid out in a line, so these three calls must
    // come before glyphRuns.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<QRawFont> faces;
    // A line gives one run or more, for instance when a fallback face is needed. Each QRawFont
    // keeps its face in use for as long as it lives.
    for (const QGlyphRun &run : layout.glyphRuns())
        faces << run.rawFont();
    return faces;
}

// Runs a coroutine to its end from ordinary test code and hands back its result, or a default
// value of T if 10 seconds pass first.
template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    // The lambda captures nothing on purpose. Its parameters are kept in the coroutine's frame,
    // while captures would belong to the temporary lambda, which is gone before the coroutine
    // resumes.
    UncaughtErrors::runDetached([](QCoro::Task<T> inner, std::optional<T> *out, bool *flag) -> QCoro::Task<> {
        *out = co_await std::move(inner);
        *flag = true;
    }(std::move(task), &result, &done));
    // Waiting this way keeps the event loop running, which both the request and the server's
    // answer depend on.
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        return T();
    return *result;
}

void awaitVoid(QCoro::Task<> task)
{
    bool done = false;
    UncaughtErrors::runDetached([](QCoro::Task<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &done));
    // QVERIFY returns from this helper only. A timeout is recorded as a failure, but the calling
    // test goes on with its next line.
    QVERIFY(QTest::qWaitFor([&done] { return done; }, 10000));
}

} // namespace

class TstFontService : public QObject {
    Q_OBJECT

    QHttpServer m_http;
    // Filled in by initTestCase; url() gives no usable address before that.
    quint16 m_port = 0;
    QByteArray m_serif = systemFont("DejaVuSerif-Bold.ttf");
    QByteArray m_mono = systemFont("DejaVuSansMono.ttf");
    // Requests per served file name, with "css" for the style sheet. A name that was never asked
    // for reads as 0.
    QHash<QString, int> m_hits;
    // While true, shared.ttf is answered with 404, so a test can let one load fail and the next
    // one succeed.
    bool m_sharedFails = false;
    // The route reads this when a request arrives, so a test sets it before it starts the load.
    QByteArray m_css;
    // A pointer, so that init can replace the folder. The replaced QTemporaryDir deletes its files
    // as it goes.
    std::unique_ptr<QTemporaryDir> m_docs;

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves Qt's standard locations to test folders, so that files of the user running the
        // tests stay untouched.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(!m_serif.isEmpty());
        QVERIFY(!m_mono.isEmpty());
        m_http.route(QStringLiteral("/fonts/<arg>"), [this](const QString &name) {
            // Counted before the answer is chosen, so requests that end in 404 count too.
            ++m_hits[name];
            if (name == u"serif.ttf")
                return QHttpServerResponse(QByteArrayLiteral("font/ttf"), m_serif);
            if (name == u"mono.ttf" || (name == u"shared.ttf" && !m_sharedFails))
                return QHttpServerResponse(QByteArrayLiteral("font/ttf"), m_mono);
            // Answered with success although the bytes are no font the loader takes. This tells a
            // check of the content from a check of the status.
            if (name == u"web.woff")
                return QHttpServerResponse(QByteArrayLiteral("font/woff"), QByteArrayLiteral("wOFF0000000000000000"));
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        m_http.route(QStringLiteral("/css"), [this] {
            ++m_hits[QStringLiteral("css")];
            return QHttpServerResponse(QByteArrayLiteral("text/css"), m_css);
        });
        // No port is given, so the system picks a free one, and runs side by side do not get in
        // each other's way. The result is 0 if listening failed.
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        m_docs = std::make_unique<QTemporaryDir>();
        FontService::setDocumentsFolder(m_docs->path());
        // Makes the service forget its loaded families, as after a new start. The fonts already
        // handed to QFontDatabase remain there.
        FontService::resetForTests();
        GoogleFontService::resetForTests();
        m_hits.clear();
    }

    void recognisesFontBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("font");
        // With the 4 bytes of the tag this makes 12, the shortest length the table accepts; the
        // row with 11 bytes is refused in spite of its good tag.
        const QByteArray pad(8, 'x');
        // The length is given because the tag begins with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("TrueType") << QByteArray("\x00\x01\x00\x00", 4) + pad << true;
        QTest::newRow("OpenType") << QByteArray("OTTO") + pad << true;
        QTest::newRow("Apple TrueType") << QByteArray("true") + pad << true;
        QTest::newRow("collection") << QByteArray("ttcf") + pad << true;
        QTest::newRow("11 bytes are too short") << QByteArray("OTTO") + QByteArray(7, 'x') << false;
        QTest::newRow("compressed web font") << QByteArray("wOFF") + pad << false;
        QTest::newRow("an HTML error page") << QByteArray("<html>error</html>") << false;
    }
    void recognisesFontBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, font);
        QCOMPARE(FontService::isFontData(bytes), font);
    }

    void namesCacheFilesInsideTheFolder_data()
    {
        // An empty file name in this column stands for a family that gets no cache file at all.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("file");
        QTest::newRow("colon") << "My:Font"
                               << "My_Font.ttf";
        QTest::newRow("every reserved character") << "a\\b/c:d*e?f\"g<h>i|j"
                                                  << "a_b_c_d_e_f_g_h_i_j.ttf";
        // Slashes become underscores while the dots stay. What is left is a single file name that
        // no longer leads to another folder.
        QTest::newRow("climbing out stays inside") << "../../etc/passwd"
                                                   << ".._.._etc_passwd.ttf";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
    }
    void namesCacheFilesInsideTheFolder()
    {
        QFETCH(QString, family);
        QFETCH(QString, file);
        QCOMPARE(FontService::cacheFileName(family).value_or(QString()), file);
    }

    void namesWebFontFolders()
    {
        // Folders for web fonts follow a rule of their own: the blank becomes an underscore, and
        // the leading dots of "../x" disappear where the cache file name above keeps them.
        QCOMPARE(GoogleFontService::cacheDir(QStringLiteral("Open Sans")).value_or(QString()),
                 m_docs->path() + QStringLiteral("/google_fonts_v2/Open_Sans"));
        QCOMPARE(GoogleFontService::cacheDir(QStringLiteral("../x")).value_or(QString()),
                 m_docs->path() + QStringLiteral("/google_fonts_v2/_x"));
        // With no letter left to name it by, the family gets no folder.
        QVERIFY(!GoogleFontService::cacheDir(QStringLiteral("../")));
    }

    void downloadsCachesAndRegistersUnderTheFamily()
    {
        const QString family = QStringLiteral("Served Family One");
        // Drawn before the load, with whatever face stands in for the unknown name, to compare
        // against later.
        const QImage before = drawn(family);
        FontManager manager;
        QSignalSpy attempted(&manager, &FontManager::familyAttempted);
        awaitVoid(manager.loadFont(family, url(QStringLiteral("/fonts/serif.ttf"))));
        QVERIFY(manager.isLoaded(family));
        QCOMPARE(attempted.count(), 1);
        QVERIFY(FontService::loadedFonts().contains(family));

        QFile cached(m_docs->path() + QStringLiteral("/Served Family One.ttf"));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), m_serif);
        // No temporary file may be left beside the finished one.
        QVERIFY(!QFile::exists(cached.fileName() + QStringLiteral(".tmp")));

        // The design's name now draws with the served face.
        QCOMPARE(drawn(family), drawn(QStringLiteral("DejaVu Serif")));
        // Without this the comparison above would also hold if both names simply fell back to the
        // same face.
        QVERIFY(drawn(family) != before);

        // Tried once per process: a second load neither downloads nor notifies.
        awaitVoid(manager.loadFont(family, url(QStringLiteral("/fonts/serif.ttf"))));
        QCOMPARE(m_hits.value(QStringLiteral("serif.ttf")), 1);
        QCOMPARE(attempted.count(), 1);
    }

    void laterStartsLoadFromTheCache()
    {
        const QString family = QStringLiteral("Cached Family");
        awaitVoid(FontService::loadFont(family, url(QStringLiteral("/fonts/mono.ttf"))));
        // Plays a new start of the program: the loaded families are forgotten, the cached file
        // stays.
        FontService::resetForTests();
        // This address answers 404, so the family can only come from the cache. The count of 0
        // below shows that the cache is tried before the network and not after it has failed.
        awaitVoid(FontService::loadFont(family, url(QStringLiteral("/fonts/missing.ttf"))));
        QVERIFY(FontService::loadedFonts().contains(family));
        QCOMPARE(m_hits.value(QStringLiteral("mono.ttf")), 1);
        QCOMPARE(m_hits.value(QStringLiteral("missing.ttf")), 0);
    }

    void replacesAnInvalidCacheFile()
    {
        const QString family = QStringLiteral("Broken Cache");
        const QString path = m_docs->path() + QStringLiteral("/Broken Cache.ttf");
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // An error page saved under the font's name. The loader has to notice that this is no font
        // and download again.
        broken.write("<html>not a font</html>");
        broken.close();
        awaitVoid(FontService::loadFont(family, url(QStringLiteral("/fonts/mono.ttf"))));
        QVERIFY(FontService::loadedFonts().contains(family));
        QFile cached(path);
        QVERIFY(cached.open(QIODevice::ReadOnly));
        // The bad file is replaced and not just passed over, so the next start finds a usable one.
        QCOMPARE(cached.readAll(), m_mono);
    }

    void failedLoadsAreTriedAgain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << "/fonts/missing.ttf";
        // The server reports success here, so only the look at the bytes can refuse it.
        QTest::newRow("not a font") << "/fonts/web.woff";
        QTest::newRow("nobody listening") << "http://127.0.0.1:1/fonts/a.ttf";
    }
    void failedLoadsAreTriedAgain()
    {
        QFETCH(QString, path);
        const QString family = QStringLiteral("Failing ") + QString::fromUtf8(QTest::currentDataTag());
        // A complete address is taken as it is, a path is put on the test server.
        const QString address = path.startsWith(u"http") ? path : url(path);
        FontManager manager;
        QSignalSpy attempted(&manager, &FontManager::familyAttempted);
        awaitVoid(manager.loadFont(family, address));
        // The notice comes after a failed attempt as well: it says that the family was tried, not
        // that it is there.
        QCOMPARE(attempted.count(), 1);
        QVERIFY(!manager.isLoaded(family));
        QVERIFY(!FontService::loadedFonts().contains(family));
        // Neither a font nor a temporary file may remain from a failed download.
        QVERIFY(QDir(m_docs->path()).entryList(QDir::Files).isEmpty());
        // The failure is not remembered: the next request makes a new attempt.
        const int hits = m_hits.value(path.section(u'/', -1));
        awaitVoid(manager.loadFont(family, address));
        QCOMPARE(attempted.count(), 2);
        // The address nobody listens on does not lead to this server, so there is no request to
        // count.
        if (!path.startsWith(u"http"))
            QCOMPARE(m_hits.value(path.section(u'/', -1)), hits + 1);
    }

    // Forty texts asking for one family at once: one download, one registration with the text engine,
    // one notice, and every caller sees the family loaded. A family the engine already has is not
    // handed over again, and a load that failed before leaves nothing in the way of the next one.
    void oneLoadAndOneRegistrationPerFamily_data()
    {
        // The columns hold what happened before, then the downloads and the registrations that the
        // forty requests may cause together.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("registrations");
        QTest::newRow("nothing cached") << "" << 1 << 1;
        QTest::newRow("cached file") << "cached" << 0 << 1;
        // No registration, because the text engine still has the family from before the reset, and
        // yet it must be reported as loaded.
        QTest::newRow("cached file read again at a later start") << "registered" << 0 << 0;
        QTest::newRow("after a failed load") << "failed" << 1 << 1;
    }
    void oneLoadAndOneRegistrationPerFamily()
    {
        QFETCH(QString, before);
        QFETCH(int, requests);
        QFETCH(int, registrations);
        // The row's name is part of the family, so a registration made in one row cannot satisfy
        // another.
        const QString family = QStringLiteral("Shared ") + QString::fromUtf8(QTest::currentDataTag());
        const QString address = url(QStringLiteral("/fonts/shared.ttf"));
        FontManager manager;
        if (before == u"cached") {
            QFile cached(m_docs->path() + QLatin1Char('/') + family + QStringLiteral(".ttf"));
            QVERIFY(cached.open(QIODevice::WriteOnly));
            // The file is closed, and its bytes written out, when "cached" goes out of scope at
            // the end of this block, before the loads begin.
            cached.write(m_mono);
        } else if (before == u"registered") {
            awaitVoid(FontService::loadFont(family, address));
            QVERIFY(FontService::loadedFonts().contains(family));
            // Only the service forgets the family; the text engine keeps it, which is the state
            // this row is about.
            FontService::resetForTests();
        } else if (before == u"failed") {
            m_sharedFails = true;
            awaitVoid(manager.loadFont(family, address));
            m_sharedFails = false;
            QVERIFY(!manager.isLoaded(family));
        }

        // The text engine numbers the fonts it is given in order: a probe before and after counts them.
        const int firstId = QFontDatabase::addApplicationFontFromData(m_mono);
        // Read after the preparation, so the downloads of the "registered" and "failed" rows are
        // not counted. The spy is created here for the same reason.
        const int hits = m_hits.value(QStringLiteral("shared.ttf"));
        QSignalSpy attempted(&manager, &FontManager::familyAttempted);
        int finished = 0;
        // The loop does not return to the event loop, so no download can complete before all forty
        // have asked.
        for (int i = 0; i < 40; ++i) {
            UncaughtErrors::runDetached(
                [](FontManager *m, QString family, QString address, int *count) -> QCoro::Task<> {
                    co_await m->loadFont(family, address);
                    ++*count;
                }(&manager, family, address, &finished));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished, 40, 10000);
        const int lastId = QFontDatabase::addApplicationFontFromData(m_mono);
        // addApplicationFontFromData gives -1 on failure, which would make the subtraction below
        // meaningless.
        QVERIFY(firstId >= 0 && lastId > firstId);
        QCOMPARE(m_hits.value(QStringLiteral("shared.ttf")) - hits, requests);
        // The probes take a number themselves. If the first gets 5 and one registration takes 6,
        // the second gets 7, and 7 - 5 - 1 = 1.
        QCOMPARE(lastId - firstId - 1, registrations);
        QCOMPARE(attempted.count(), 1);
        QVERIFY(manager.isLoaded(family));
        QCOMPARE(drawn(family), drawn(QStringLiteral("DejaVu Sans Mono")));

        // Asked again once loaded: nothing more is fetched or registered.
        awaitVoid(manager.loadFont(family, address));
        awaitVoid(FontService::loadFont(family, address));
        QCOMPARE(m_hits.value(QStringLiteral("shared.ttf")) - hits, requests);
        // The next number follows directly, so neither of the two late requests has registered
        // anything.
        QCOMPARE(QFontDatabase::addApplicationFontFromData(m_mono), lastId + 1);
    }

    void webFontsShareOneLoadAndSkipItalics()
    {
        AppConfig::resetForTests();
        QTemporaryDir configDir;
        QFile config(configDir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("{\"webFontServiceUrl\": \"%1\"}").arg(url(QStringLiteral("/css"))).toUtf8());
        // Closed before it is loaded, so that the text is really in the file.
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
        // A folder of the older layout; a load is expected to remove it, as checked further down.
        QDir().mkpath(m_docs->path() + QStringLiteral("/google_fonts/Old"));

        // Three faces: an italic one to be skipped, an upright one of weight 700, and one without
        // a weight whose address answers 404. Only the second can be used, and the others must not
        // spoil the result. The two blanks before 700 are there on purpose.
        m_css = QStringLiteral("@font-face { font-family: 'W'; font-style: italic; font-weight: 400; src: url(%1); }\n"
                               "@font-face { font-family: 'W'; font-style: normal; font-weight:  700; src: url(%2); }\n"
                               "@font-face { font-family: 'W'; font-style: normal; src: url(%3); }\n")
                    .arg(url(QStringLiteral("/fonts/serif.ttf")), url(QStringLiteral("/fonts/mono.ttf")),
                         url(QStringLiteral("/fonts/missing.ttf")))
                    .toUtf8();
        bool first = false, second = false;
        int finished = 0;
        UncaughtErrors::runDetached([](bool *out, int *count) -> QCoro::Task<> {
            *out = co_await GoogleFontService::load(QStringLiteral("Web Family"));
            ++*count;
        }(&first, &finished));
        // Started before the first load has been answered, so it has to join that load instead of
        // asking for the style sheet again.
        UncaughtErrors::runDetached([](bool *out, int *count) -> QCoro::Task<> {
            *out = co_await GoogleFontService::load(QStringLiteral("Web Family"));
            ++*count;
        }(&second, &finished));
        QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 10000);
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(m_hits.value(QStringLiteral("css")), 1);
        QCOMPARE(m_hits.value(QStringLiteral("serif.ttf")), 0);
        const QString folder = m_docs->path() + QStringLiteral("/google_fonts_v2/Web_Family");
        // The file is named after its weight. The third face has left nothing behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("700.ttf")});
        QVERIFY(!QFileInfo::exists(m_docs->path() + QStringLiteral("/google_fonts")));
        QCOMPARE(drawn(QStringLiteral("Web Family")), drawn(QStringLiteral("DejaVu Sans Mono")));

        // Nothing upright to load: false, an empty folder, and the next call asks again.
        m_css = "@font-face { font-style: italic; src: url(x); }";
        // false is an ordinary result here: the style sheet was read, but it holds no upright
        // face.
        QVERIFY(!await(GoogleFontService::load(QStringLiteral("Italic Only"))));
        QVERIFY(QDir(m_docs->path() + QStringLiteral("/google_fonts_v2/Italic_Only")).exists());
        QVERIFY(!await(GoogleFontService::load(QStringLiteral("Italic Only"))));
        // One request for "Web Family" and two for "Italic Only", so the empty result was not
        // remembered.
        QCOMPARE(m_hits.value(QStringLiteral("css")), 3);
        // The configuration is shared by the whole process and would otherwise still point the
        // tests that follow at this style sheet.
        AppConfig::resetForTests();
    }

    void completesServerFontPaths_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<QString>("url");
        // Must match the connection type, host and port in the configuration written by the test
        // slot.
        const QString base = QStringLiteral("https://screens.example:8443");
        QTest::newRow("no path") << std::optional<QString>() << QString();
        QTest::newRow("empty path") << std::optional<QString>(QString()) << QString();
        QTest::newRow("server path") << std::optional<QString>(QStringLiteral("/fonts/a.ttf"))
                                     << base + QStringLiteral("/fonts/a.ttf");
        QTest::newRow("missing slash is added")
            << std::optional<QString>(QStringLiteral("fonts/a.ttf")) << base + QStringLiteral("/fonts/a.ttf");
        // Encoding the path once more would turn %20 into %2520 and name another file.
        QTest::newRow("encoded name stays encoded") << std::optional<QString>(QStringLiteral("/fonts/My%20Font.ttf"))
                                                    << base + QStringLiteral("/fonts/My%20Font.ttf");
        QTest::newRow("full address elsewhere")
            << std::optional<QString>(QStringLiteral("https://evil.example/a.ttf")) << QString();
        // Begins with a slash like a server path, but two slashes introduce a host name, so it is
        // refused.
        QTest::newRow("scheme-relative host")
            << std::optional<QString>(QStringLiteral("//evil.example/a.ttf")) << QString();
        // Put straight behind the base address, the "@" would turn the configured host and port
        // into a user part. The added slash makes it plain path text.
        QTest::newRow("user part cannot move the host") << std::optional<QString>(QStringLiteral("@evil.example/a.ttf"))
                                                        << base + QStringLiteral("/@evil.example/a.ttf");
    }

    void completesServerFontPaths()
    {
        QFETCH(std::optional<QString>, path);
        // Hides the member function url() within this slot.
        QFETCH(QString, url);
        AppConfig::resetForTests();
        QTemporaryDir configDir;
        QFile config(configDir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"connectionType": "https", "ipAddress": "screens.example", "portService": 8443})");
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
        QCOMPARE(getFontUrl(path), url);
        AppConfig::resetForTests();
    }

    // A registration while the render thread alone still draws with a face, which it lets go of
    // afterwards: the same face must still lay out on this thread.
    void aFaceLetGoOnTheRenderThreadAfterARegistrationStillDraws()
    {
        const QByteArray serif = systemFont("DejaVuSerif.ttf");
        if (serif.isEmpty())
            QSKIP("DejaVu fonts are not installed (fonts-dejavu-core)");
        // The sizes 31 and 33 differ from the 32 used by drawn(), so no other test here has left a
        // face in use at this size.
        QList<QRawFont> held = facesOf(QStringLiteral("DejaVu Sans Mono"), 31);
        QVERIFY(!held.isEmpty());
        std::atomic<bool> registered = false;
        // The list is moved into the thread, so this thread no longer holds the faces itself.
        std::thread renderThread([faces = std::move(held), &registered]() mutable {
            // Holds on to the faces until the registration is over; letting go earlier would miss
            // the case being tested.
            while (!registered)
                std::this_thread::yield();
            faces.clear();
        });
        QVERIFY(FontService::registerFamily(QStringLiteral("Ferry Timetable"), {serif}));
        registered = true;
        // The faces must be gone before the next layout, so the thread is waited for first.
        renderThread.join();
        // Another pixel size, so the face has to be set up anew instead of being found ready at 31
        // px.
        const QList<QRawFont> again = facesOf(QStringLiteral("DejaVu Sans Mono"), 33);
        QVERIFY(!again.isEmpty());
        QVERIFY(again.first().isValid());
    }

    void registersTheShippedFamilies()
    {
        // The folder comes from the environment. Without PLAYER_STAGE_DIR the path becomes
        // "/assets/fonts" at the root of the file system.
        const QStringList families =
            registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        // Further families are allowed; a missing one is named in the failure message.
        for (const char *family : {"Inter", "Arimo", "Tinos", "Cousine", "Noto Sans Arabic"})
            QVERIFY2(families.contains(QLatin1String(family)), family);
    }
};

// Fonts and text layout need a GUI application object, which QTEST_MAIN creates when Qt Gui is in
// use.
QTEST_MAIN(TstFontService)
#include "tst_fontservice.moc"
