#pragma once

// What the unit tests set up alike: one test's own folder, clock, settings and log lines, the
// preference and identity stores, and small helpers to read and write files, images and archives.

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "core/appsettings.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "media/assetmanager.h"
#include "proofofplay/sessiontracker.h"
#include "storage/preferencestore.h"

// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);

// Text as a hostile server could answer: maps {"a":…} nested depth levels deep around an empty
// list, about five bytes a level. Under the envelope when enveloped: {"isSuccess":true,"body":…}.
QByteArray nestedJson(int depth, bool enveloped = false);

// Writes the whole file, making its folder; a valid `modified` becomes its modification time.
[[nodiscard]] bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime());

// folder/blocker/name with "blocker" a regular file: nothing can be created there, not even by
// root. Empty when the blocker could not be made.
QString unwritablePath(const QString &folder, const QString &name);

// An H.264 mp4 whose video sample after the middle has an impossible NAL length: the decoder skips
// that frame ("Invalid NAL unit size") and the rest of the clip plays. Empty when it is no such file.
QByteArray withDamagedFrame(QByteArray mp4);

// Whether a colour read back is the wanted one: every channel at most `tolerance` off (alpha ignored).
bool colourNear(const QColor &seen, const QColor &wanted, int tolerance);
inline bool colourNear(QRgb pixel, const QColor &wanted, int tolerance)
{
    return colourNear(QColor::fromRgb(pixel), wanted, tolerance);
}

// A PNG image of one colour.
QByteArray solidPng(const QColor &colour, QSize size);

// The folder for pictures a test leaves for people to look at: PLAYER_TEST_OUTPUT, made if needed.
QString outputDir();
// Leaves the picture there as <name>.png, only when PLAYER_TEST_OUTPUT is set.
void keepImage(const QImage &image, const QString &name);

// What zbarimg reads in a picture, one symbol a line; the picture is first framed in a white quiet zone
// this wide, for codes drawn up to their edge. Empty when nothing decodes.
QString readCodes(const QImage &image, const QString &folder, int quietZone = 0);

// The item's middle in its window's coordinates.
QPoint sceneCentre(const QQuickItem *item);
// One finger's tap at a point of the window, its events handled.
void touchTap(QWindow *window, QPointingDevice *device, QPoint at);

// The item named `name` at or below root, through visual children (a Loader's items are only those).
QQuickItem *findItem(QQuickItem *root, const QString &name);

struct ZipEntry {
    QString name;
    QByteArray bytes;
};

// The archive's entries in stored order, read back with the library that writes archives here;
// none when the bytes are no archive.
std::vector<ZipEntry> readZip(const QByteArray &archive);

// One test's world, made in init() and torn down in cleanup(): a fresh folder, a test clock and
// settings installed process-wide, and the log service reset, with its console lines kept in
// `console` and its folder at path("docs").
struct TestWorld {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<IdentityManager> ids;
    QByteArray console;

    // An invalid start keeps the test clock's own default. False when the folder is unusable.
    [[nodiscard]] bool setUp(const QDateTime &start = QDateTime());
    // Opens today's day file, as start-up does for the server 127.0.0.1:1 over http.
    void startDayFile();
    // The preference file path("prefs.json") and the identity store over it; again, a restart.
    void openStores();
    // The saved server: http on 127.0.0.1 at port.
    void saveServer(quint16 port);
    // Undoes setUp() and openStores(); the test's own objects that use them go first.
    void tearDown();

    QString path(const QString &name) const { return dir->filePath(name); }
    // Everything logged so far, all levels: the day file, then the console.
    QString logText() const;
};

// A picture whose left half is red and right half blue, placed in a white window that is shown;
// the test waits for the window to be exposed.
struct TwoColourScene {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> content;

    [[nodiscard]] bool show(QSize contentSize, QSize windowSize, QPointF at = QPointF());
    void close();
};

// What a session tracker in a test runs on: the world's identity, clock and "docs" folder, the given
// record store, no device key and the realm "test".
SessionTracker::Dependencies trackerDependencies(const TestWorld &world, RecordStore *store);

class FakeManagementServer;
// What a media cache in a test runs on: the world's clock, identity and "support" folder; with a
// server, also no screen profile and the server's "/health" as its network check.
AssetManager::Options cacheOptions(const TestWorld &world);
AssetManager::Options cacheOptions(const TestWorld &world, const FakeManagementServer &server);

// Every day file of the log folder as it stands on disk (pending lines written first), joined.
QByteArray dayFilesText();
