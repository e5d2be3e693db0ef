/*
 * Builds the surroundings of a test and reads back what it produced. TestWorld owns the folder,
 * clock, settings and stores and hands raw pointers to process-wide holders, so setUp() comes
 * first, openStores() and then saveServer() follow, and tearDown() empties the holders before the
 * objects die. trackerDependencies() and cacheOptions() turn a prepared world into the inputs of a
 * session tracker or media cache. Several helpers report failure only by an empty value, null or
 * false, which the calling test has to check.
 */
#include "fakes/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QTest>

#include <qcoro/qcorotask.h>
#include <zip.h>

#include "base/logservice.h"
#include "core/networkhelpers.h"
#include "fakes/fakemanagementserver.h"

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One closing brace is added for each opened map, so the text is well formed at any depth: depth 2
// under the envelope gives {"isSuccess":true,"body":{"a":{"a":[]}}}, and depth 0 leaves just the
// list.
QByteArray nestedJson(int depth, bool enveloped)
{
    QByteArray text = enveloped ? QByteArrayLiteral("{\"isSuccess\":true,\"body\":") : QByteArray();
    text += QByteArrayLiteral("{\"a\":").repeated(depth) + "[]" + QByteArray(depth, '}');
    if (enveloped)
        text += '}';
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.flush(); // a later write would move the time again
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QString unwritablePath(const QString &folder, const QString &name)
{
    const QString blocker = QDir(folder).filePath(QStringLiteral("blocker"));
    if (!writeFile(blocker, QByteArray()))
        return QString();
    return blocker + u'/' + name;
}

QByteArray solidPng(const QColor &colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QString outputDir()
{
    QString dir = qEnvironmentVariable("PLAYER_TEST_OUTPUT");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("player-test-output"));
    QDir().mkpath(dir);
    return dir;
}

void keepImage(const QImage &image, const QString &name)
{
    if (qEnvironmentVariableIsSet("PLAYER_TEST_OUTPUT"))
        image.save(outputDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QPoint sceneCentre(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void touchTap(QWindow *window, QPointingDevice *device, QPoint at)
{
    // touchEvent() returns a sequence that sends its events when it is destroyed at the end of the
    // statement, so press and release reach the window as two events.
    QTest::touchEvent(window, device).press(0, at, window);
    QTest::touchEvent(window, device).release(0, at, window);
    QCoreApplication::processEvents();
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Depth first: a child's whole subtree is searched before its next sibling, so of several
    // items with the same name the first in that order wins.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

std::vector<ZipEntry> readZip(const QByteArray &archive)
{
    std::vector<ZipEntry> entries;
    zip_error_t error;
    zip_error_init(&error);
    // With 0 as the free flag libzip neither copies nor frees the bytes: the archive has to stay
    // alive until zip_close().
    zip_source_t *src =
        zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        // zip_open_from_source() takes the source over only when it succeeds; after a failed open
        // it is still ours to free.
        if (src)
            zip_source_free(src);
        zip_error_fini(&error);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        if (zip_file_t *f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
        entries.push_back({QString::fromUtf8(st.name), bytes});
    }
    zip_close(za);
    zip_error_fini(&error);
    return entries;
}

bool TestWorld::setUp(const QDateTime &start)
{
    QStandardPaths::setTestModeEnabled(true);
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    clock = start.isValid() ? std::make_unique<TestClock>(start) : std::make_unique<TestClock>();
    Clock::setInstance(clock.get());
    settings = std::make_unique<AppSettings>();
    AppSettings::setInstance(settings.get());
    console.clear();
    LogService::resetForTests();
    LogService::setDocumentsDirForTests(path(QStringLiteral("docs")));
    // The sink captures this world by address, so the world must not be moved or destroyed while
    // log lines can still reach it.
    LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { console += bytes; });
    return true;
}

void TestWorld::startDayFile()
{
    QCoro::waitFor(LogService::init(QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("http")));
}

void TestWorld::openStores()
{
    // The identity store was built on the preference store and so goes first. Both are gone before
    // the file is opened again, so on a second call the new stores start from prefs.json and not
    // from the old objects.
    ids.reset();
    prefs.reset();
    prefs = std::make_unique<PreferenceStore>(path(QStringLiteral("prefs.json")));
    ids = std::make_unique<IdentityManager>(prefs.get());
}

// Needs openStores() first: ids is null until then.
void TestWorld::saveServer(quint16 port)
{
    ids->save_ConnectionType(QStringLiteral("http"));
    ids->save_IpAddress(QStringLiteral("127.0.0.1"));
    ids->save_PortServiceIp(QString::number(port));
}

void TestWorld::tearDown()
{
    // Each holder is emptied before its object dies, and ids goes before the prefs it was built
    // on. The folder goes last, since QTemporaryDir deletes it with everything written there.
    IdentityManager::setInstance(nullptr);
    ids.reset();
    PreferenceStore::setInstance(nullptr);
    prefs.reset();
    LogService::resetForTests();
    AppSettings::setInstance(nullptr);
    settings.reset();
    Clock::setInstance(nullptr);
    clock.reset();
    dir.reset();
}

QString TestWorld::logText() const
{
    LogService::flush();
    return QString::fromUtf8(readAll(LogService::currentLogFile()) + console);
}

bool TwoColourScene::show(QSize contentSize, QSize windowSize, QPointF at)
{
    engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(engine.get());
    // Integer division: for a width of 101 half is 50, red covers columns 0 to 49, blue 50 to 99,
    // and column 100 shows the window's white. Even widths split exactly.
    const int half = contentSize.width() / 2;
    component.setData(QStringLiteral("import QtQuick\n"
                                     "Item { width: %1; height: %2\n"
                                     "  Rectangle { x: 0; width: %3; height: %2; color: \"#ff0000\" }\n"
                                     "  Rectangle { x: %3; width: %3; height: %2; color: \"#0000ff\" } }\n")
                          .arg(contentSize.width())
                          .arg(contentSize.height())
                          .arg(half)
                          .toUtf8(),
                      QUrl());
    content.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!content) {
        qWarning() << component.errorString();
        return false;
    }
    window = std::make_unique<QQuickWindow>();
    window->resize(windowSize);
    window->setColor(Qt::white);
    content->setParentItem(window->contentItem());
    content->setPosition(at);
    window->show();
    return true;
}

void TwoColourScene::close()
{
    // The item goes before the window that shows it and the engine that made it. The members are
    // declared so that plain destruction runs in this order too.
    content.reset();
    window.reset();
    engine.reset();
}

SessionTracker::Dependencies trackerDependencies(const TestWorld &world, RecordStore *store)
{
    // Identity and clock are borrowed from the world: identity is null before openStores(), and
    // the tracker has to go before tearDown().
    SessionTracker::Dependencies deps;
    deps.store = store;
    deps.identity = world.ids.get();
    deps.clock = world.clock.get();
    deps.documentsDir = world.path(QStringLiteral("docs"));
    deps.deviceKey = [] { return QString(); };
    deps.realm = [] { return QStringLiteral("test"); };
    return deps;
}

AssetManager::Options cacheOptions(const TestWorld &world)
{
    AssetManager::Options options;
    options.supportDir = world.path(QStringLiteral("support"));
    options.clock = world.clock.get();
    options.identity = world.ids.get();
    return options;
}

AssetManager::Options cacheOptions(const TestWorld &world, const FakeManagementServer &server)
{
    AssetManager::Options options = cacheOptions(world);
    options.profile = [] { return std::optional<ScreenProfile>(); };
    const QUrl health = server.url(QStringLiteral("/health"));
    options.networkCheck = [health] { return hasNetworkFeature(health, 5000); };
    return options;
}

QByteArray dayFilesText()
{
    LogService::flush();
    const QString folder = LogService::logDir();
    if (folder.isEmpty())
        return {};
    QByteArray text;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        text += readAll(dir.filePath(name));
    return text;
}

QByteArray withDamagedFrame(QByteArray mp4)
{
    // indexOf() finds the box type, and the box starts with its size four bytes earlier: a type at
    // 40 gives 36. Without a match this is -1 - 4 = -5, caught below.
    const qsizetype mdat = mp4.indexOf("mdat") - 4;
    if (mdat < 0)
        return {};
    // Big-endian, as mp4 stores its sizes. Without quint8 a signed char of 0xff would widen to
    // 0xffffffff and spoil the other bytes.
    const auto be32 = [&](qsizetype at) {
        return (quint32(quint8(mp4[at])) << 24) | (quint32(quint8(mp4[at + 1])) << 16) |
               (quint32(quint8(mp4[at + 2])) << 8) | quint32(quint8(mp4[at + 3]));
    };
    const qsizetype end = mdat + be32(mdat);
    QList<qsizetype> units;
    // The payload follows the 8-byte box header and is walked as units with a 4-byte length each:
    // a 10-byte unit at 100 puts the next at 100 + 4 + 10 = 114. A zero length, or one that runs
    // past the box, ends the walk.
    for (qsizetype at = mdat + 8; at + 4 <= end;) {
        const qsizetype size = be32(at);
        if (size <= 0 || at + 4 + size > end)
            break;
        units << at;
        at += 4 + size;
    }
    if (units.size() < 8)
        return {};
    // With 8 units, the fewest accepted, this is index 4, the fifth. Its length becomes 0x00ffffff
    // = 16777215; no byte is added or removed, so the positions of all other samples still hold.
    const qsizetype at = units.at(units.size() / 2);
    mp4[at] = 0;
    mp4[at + 1] = char(0xff);
    mp4[at + 2] = char(0xff);
    mp4[at + 3] = char(0xff);
    return mp4;
}

bool colourNear(const QColor &seen, const QColor &wanted, int tolerance)
{
    return qAbs(seen.red() - wanted.red()) <= tolerance && qAbs(seen.green() - wanted.green()) <= tolerance &&
           qAbs(seen.blue() - wanted.blue()) <= tolerance;
}

QString readCodes(const QImage &image, const QString &folder, int quietZone)
{
    // The zone is added on both sides: a 200 x 200 picture with a zone of 16 becomes 232 x 232.
    QImage framed(image.size() + QSize(2 * quietZone, 2 * quietZone), QImage::Format_RGB32);
    framed.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&framed);
        painter.drawImage(QPoint(quietZone, quietZone), image);
    }
    const QString path = QDir(folder).filePath(QStringLiteral("codes.png"));
    if (!framed.save(path, "PNG"))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    // Also false when zbarimg could not be started, so a missing program looks the same as a
    // picture without codes.
    if (!zbar.waitForFinished(20000))
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}
