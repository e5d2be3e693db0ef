// A screen left alone: the staged player against the fake management server, on an Xvfb of its own,
// plays a mixed playlist (two pictures, an mp4, an HLS video, an mp3, a web page and a template with
// text) for an hour (PLAYER_BENCH_MIXED_S sets other seconds) while the management server goes down
// and comes back every 10 minutes (a sixth of shorter runs). The web page comes from a server of its
// own that stays up. Figures:
// - resident memory of the player and its web processes over the second and the last whole cycle;
// - bytes written to the day files per hour;
// - requests to the management server per item change, and which paths they were;
// - frames drawn across each change that are black or empty, read back at four points of the window.
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>

#include <algorithm>
#include <array>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedscreen.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultRunSeconds = 3600;
constexpr int kToggleSeconds = 600;
// These lengths go into the playlist and, for clip and tone, into the generated media as well.
// Summed over items() they give a cycle of 5 + 6 + 8 + 6 + 3 + 5 + 6 = 39 s, by which mixed() cuts
// the memory samples into cycles.
constexpr int kPictureSeconds = 5;
constexpr int kClipSeconds = 6;
constexpr int kAudioSeconds = 3;
constexpr int kPageSeconds = 8;
constexpr int kTemplateSeconds = 6;
// A run of frames of one look counts as that item on screen (not a frame passing through) from this long.
constexpr double kShownMs = 250;

// Selects both the file makeMedia() produces and the object playlistAssignment() describes. A page
// or a design needs no media file.
enum class Kind { picture, clip, hls, audio, page, design };

struct Item {
    Kind kind;
    QColor look; // what the four points show while it plays
    int seconds;
};

// The audio view draws the splash in the middle of a black screen: its points read black.
const std::vector<Item> &items()
{
    // The position in this list is the playlist order, the number in the picture file names and
    // the value itemShown() returns. mixed() waits for entry 0 and serves entry 2 as the web page,
    // so moving those entries means changing it too. Looks must stay further apart than
    // itemShown()'s tolerance, or one item is taken for another.
    static const std::vector<Item> all{
        {Kind::picture, QColor(230, 120, 30), kPictureSeconds}, {Kind::clip, QColor(40, 170, 90), kClipSeconds},
        {Kind::page, QColor(250, 220, 60), kPageSeconds},       {Kind::hls, QColor(50, 80, 210), kClipSeconds},
        {Kind::audio, QColor(0, 0, 0), kAudioSeconds},          {Kind::picture, QColor(200, 40, 160), kPictureSeconds},
        {Kind::design, QColor(40, 190, 200), kTemplateSeconds},
    };
    return all;
}

// Four points clear of the clips' moving corner, the template's text and the audio view's splash.
const QList<QPoint> kPointsRead{QPoint(480, 270), QPoint(1440, 270), QPoint(480, 810), QPoint(1440, 810)};

QString pageHtml(const QColor &colour)
{
    // The body takes the item's look so that all four points read it. On a 1920x1080 screen 45vh
    // is 486 px, which puts the paragraph between the point rows at 270 and 810.
    return QStringLiteral("<!doctype html><html><head><title>Bench page</title></head>"
                          "<body style=\"margin:0;background:%1\"><p style=\"margin:45vh 0 0 0;text-align:center;"
                          "font:32px sans-serif\">A page of the bench</p></body></html>")
        .arg(colour.name());
}

// Wraps a media object into a playlist item, adding the fields that the media kinds share. The
// page and the template build their entries themselves, because their assigned objects carry no
// media id.
Json mediaEntry(int order, const QString &id, const Json &object, int seconds)
{
    Json entry;
    entry["playlistItemId"] = QStringLiteral("item-%1").arg(order).toStdString();
    entry["order"] = order;
    entry["durationSeconds"] = seconds;
    entry["objectType"] = "media";
    Json withId = object;
    withId["mediaId"] = id.toStdString();
    withId["name"] = ("Bench " + id).toStdString();
    entry["assignedObject"] = withId;
    return entry;
}

// Builds the entries in the order of items(), so that the playlist's order matches the indexes by
// which follow() judges whether a change went to the right item.
Json playlistAssignment(const QString &pageUrl)
{
    Json entries = Json::array();
    const auto &all = items();
    for (int i = 0; i < int(all.size()); ++i) {
        const Item &item = all[size_t(i)];
        switch (item.kind) {
        case Kind::picture:
            // The index in the path has to match the name makeMedia() writes: the pictures are
            // entries 0 and 5, hence picture-0.png and picture-5.png.
            entries.push_back(mediaEntry(i, QStringLiteral("m-pic-%1").arg(i),
                                         {{"filePath", QStringLiteral("/media/picture-%1.png").arg(i).toStdString()},
                                          {"contentType", "image/png"},
                                          {"mediaType", "image"}},
                                         item.seconds));
            break;
        case Kind::clip:
            entries.push_back(mediaEntry(i, QStringLiteral("m-clip"),
                                         {{"filePath", "/media/clip.mp4"},
                                          {"contentType", "video/mp4"},
                                          {"mediaType", "video"},
                                          {"durationInSeconds", kClipSeconds}},
                                         item.seconds));
            break;
        case Kind::hls:
            // Shown from the optimised ladder; the raw upload is the recovery fallback only.
            entries.push_back(mediaEntry(i, QStringLiteral("m-hls"),
                                         {{"filePath", "/media/ladder/upload.mp4"},
                                          {"optimizationPath", "/media/ladder/master.m3u8"},
                                          {"contentType", "video/mp4"},
                                          {"mediaType", "video"},
                                          {"durationInSeconds", kClipSeconds}},
                                         item.seconds));
            break;
        case Kind::audio:
            entries.push_back(mediaEntry(i, QStringLiteral("m-tone"),
                                         {{"filePath", "/media/tone.mp3"},
                                          {"contentType", "audio/mpeg"},
                                          {"mediaType", "audio"},
                                          {"durationInSeconds", kAudioSeconds}},
                                         item.seconds));
            break;
        case Kind::page: {
            Json entry;
            entry["playlistItemId"] = QStringLiteral("item-%1").arg(i).toStdString();
            entry["order"] = i;
            entry["durationSeconds"] = item.seconds;
            entry["objectType"] = "web_page";
            entry["assignedObject"] = {{"webPageId", "page-1"}, {"url", pageUrl.toStdString()}};
            entries.push_back(entry);
            break;
        }
        case Kind::design: {
            Json text;
            // Moving or enlarging this box can put it over one of kPointsRead. The template would
            // then no longer be recognised, since itemShown() needs its look at every point.
            text["left"] = 30;
            text["top"] = 42;
            text["width"] = 40;
            text["height"] = 16;
            text["content"] = "Opening hours today 8:00 to 20:00";
            text["fontFamily"] = "Inter";
            text["fontSize"] = 40;
            text["color"] = "#202020";
            text["backgroundColor"] = "#f0f0f0";
            Json element;
            element["templateElementId"] = "headline";
            element["elementType"] = "text";
            element["elementData"] = text;
            Json design;
            design["templateId"] = "tpl-bench";
            design["templateName"] = "Bench design";
            design["publishedRefId"] = "ref-tpl-bench";
            // The background is the item's look, which is what the points around the text read.
            design["screenSettings"] = {{"aspectRatio", "16:9"}, {"backgroundColor", item.look.name().toStdString()}};
            design["templateElements"] = Json::array({element});
            Json entry;
            entry["playlistItemId"] = QStringLiteral("item-%1").arg(i).toStdString();
            entry["order"] = i;
            entry["durationSeconds"] = item.seconds;
            entry["objectType"] = "template";
            entry["assignedObject"] = design;
            entries.push_back(entry);
            break;
        }
        }
    }
    Json playlist;
    playlist["playlistId"] = "pl-mixed";
    playlist["name"] = "Mixed bench playlist";
    playlist["publishedRefId"] = "ref-pl-mixed";
    // Changes must be hard cuts: a blend of two looks would match neither item, and follow() would
    // count its frames as empty.
    playlist["transitionMethod"] = "none";
    playlist["transitionDuration"] = 0;
    playlist["playlistItems"] = entries;
    return assignmentOf(QStringLiteral("assignment-mixed"), QStringLiteral("playlist"), QStringLiteral("pl-mixed"),
                        playlist);
}

// ---- media -------------------------------------------------------------------------------------

// ffmpeg's answer: true, or false with its complaint said.
bool ffmpegMade(const QString &failed)
{
    // Callers pass the text that the ffmpeg helpers return, in which empty stands for success.
    if (!failed.isEmpty())
        say(QStringLiteral("ffmpeg failed: ") + failed.trimmed());
    return failed.isEmpty();
}

// Walks the same list as playlistAssignment(), so each path named there gets its file here. Page
// and design leave made at true, and the first failure ends the work. The HLS upload is only
// encoded once the ladder has succeeded.
bool makeMedia(const QString &dir)
{
    const auto &all = items();
    for (int i = 0; i < int(all.size()); ++i) {
        const Item &item = all[size_t(i)];
        bool made = true;
        if (item.kind == Kind::picture)
            made = makePicture(dir + QStringLiteral("/picture-%1.png").arg(i), item.look);
        else if (item.kind == Kind::clip)
            made = makeColourClip(dir + QStringLiteral("/clip.mp4"), item.look, kClipSeconds, QSize(80, 45), 8);
        else if (item.kind == Kind::hls)
            made =
                ffmpegMade(hlsLadder(dir, item.look.name(), kClipSeconds, 2)) &&
                makeColourClip(dir + QStringLiteral("/ladder/upload.mp4"), item.look, kClipSeconds, QSize(80, 45), 8);
        else if (item.kind == Kind::audio)
            made = ffmpegMade(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("sine=frequency=440:duration=%1").arg(kAudioSeconds),
                                      QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("tone.mp3")},
                                     dir));
        if (!made)
            return false;
    }
    return true;
}

// ---- what the player drew ----------------------------------------------------------------------

// The item whose look every point shows, or -1.
int itemShown(const PointFrame &frame, int tolerance = 30)
{
    const auto &all = items();
    // The first match wins. One point that differs is enough to reject an item, so a half-drawn
    // frame gives -1 unless all its points happen to fit some look.
    for (int i = 0; i < int(all.size()); ++i) {
        if (std::all_of(frame.colours.cbegin(), frame.colours.cend(),
                        [&](const QColor &c) { return near(c, all[size_t(i)].look, tolerance); }))
            return i;
    }
    return -1;
}

bool blackFrame(const PointFrame &frame)
{
    // Every channel of every point must be below 24: (20, 20, 20) is black, (24, 0, 0) is not. A
    // pure black frame also matches the audio item in itemShown(), so follow() first sees it as
    // that item and relies on its duration to tell the two apart.
    return std::all_of(frame.colours.cbegin(), frame.colours.cend(),
                       [](const QColor &c) { return c.red() < 24 && c.green() < 24 && c.blue() < 24; });
}

// The tally follow() makes of one frame log. A change is a step from one settled item to the next,
// so the first item to settle is not counted as one.
struct Changes {
    int changes = 0;
    int outOfOrder = 0;
    // For each change, the frames in between plus the new item's first frame; the base against
    // which black and empty frames are reported.
    int framesAcross = 0;
    int black = 0;       // black frames between two items that are not black themselves
    int empty = 0;       // neither item's look, nor black
    int besideAudio = 0; // changes into or out of the audio item: its own look is black
    QStringList seen;    // what the first few odd frames showed
};

// Looks of one item lasting kShownMs count as it being on screen; the frames between the last of one
// and the first of the next are the change's.
Changes follow(const std::vector<PointFrame> &frames, double from)
{
    // Walks the log with one settled item at a time and collects what is drawn after it. Say item
    // 0 is current, then one black frame comes and 40 ms later item 1 stays for 6 s: the black
    // frame is too short to be the audio item and goes to pending. When item 1 settles, that makes
    // one change, framesAcross 2 and black 1.
    Changes result;
    const auto &all = items();
    const int n = int(all.size());
    // Stays -1 until a first item settles; frames before that belong to no change and are dropped.
    int current = -1;
    // Indexes into frames of what was drawn since the current item's last frame.
    std::vector<size_t> pending;
    for (size_t i = 0; i < frames.size(); ++i) {
        const PointFrame &frame = frames[i];
        if (frame.at < from)
            continue;
        const int shown = itemShown(frame);
        // Each frame with the current look resets the list, so what is left when the next item
        // settles lies after the last frame of the current one.
        if (shown >= 0 && shown == current) {
            pending.clear(); // a passing frame inside one item: not a change's
            continue;
        }
        if (shown >= 0) {
            // Looks ahead to the first frame that no longer shows this item. The outer loop does
            // not skip the run: once the item is current, its remaining frames take the branch
            // above.
            size_t end = i;
            while (end < frames.size() && itemShown(frames[end]) == shown)
                ++end;
            // A frame stays on screen until the next one is drawn, so the run lasts up to the
            // first different frame. A still picture drawn once at 1000 ms and followed by another
            // look at 6000 ms lasted 5000 ms, not 0.
            const double until = end < frames.size() ? frames[end].at : frames.back().at;
            // A run that reaches the end of the log is accepted at any length, since its real end
            // is not known. A shorter run elsewhere falls through to pending.
            if (until - frame.at >= kShownMs || end == frames.size()) {
                if (current >= 0) {
                    ++result.changes;
                    // The remainder lets the last entry lead back to the first: after 6 comes (6 +
                    // 1) % 7 = 0. A step from 1 to 3 is out of order.
                    if (shown != (current + 1) % n)
                        ++result.outOfOrder;
                    // Next to the audio item a black frame cannot be told from the item's own
                    // look, so it is not held against the change. Frames that are not black still
                    // count as empty there.
                    const bool audio =
                        all[size_t(current)].kind == Kind::audio || all[size_t(shown)].kind == Kind::audio;
                    if (audio)
                        ++result.besideAudio;
                    // The added one is the frame at i, which already shows the new item and is not
                    // in pending.
                    result.framesAcross += int(pending.size()) + 1;
                    for (size_t p : pending) {
                        if (blackFrame(frames[p])) {
                            if (!audio)
                                ++result.black;
                        } else {
                            ++result.empty;
                            // Six samples for the whole run keep the report line short; the count
                            // in empty goes on. A sample names the two items and the four colours.
                            if (result.seen.size() < 6) {
                                QStringList colours;
                                for (const QColor &c : frames[p].colours)
                                    colours << c.name();
                                result.seen
                                    << QStringLiteral("%1>%2: %3").arg(current).arg(shown).arg(colours.join(u' '));
                            }
                        }
                    }
                }
                current = shown;
                pending.clear();
                continue;
            }
        }
        if (current >= 0)
            pending.push_back(i);
    }
    return result;
}

// ---- figures -----------------------------------------------------------------------------------

int runSeconds()
{
    bool ok = false;
    // Unset, not a number, zero or negative: all of these give the default hour.
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_MIXED_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultRunSeconds;
}

// Sums the whole tree below the folder. mixed() calls it before and after the run and reports the
// difference.
qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    return bytes;
}

// What the day files gained: the busiest lines by their opening words (times left out), most bytes
// first, and the bytes of the level 0 and 1 lines, the only ones written with verbose logging off.
struct DayFileGrowth {
    // Ready for the report: one joined text, not a list.
    QString busiest;
    qint64 quietBytes = 0;
};

// Reads only what was added since the sizes were taken and groups the lines by their opening
// words, so that a message repeated with different values becomes one entry with a count and its
// bytes.
DayFileGrowth dayFileGrowth(const QString &folder, const QHash<QString, qint64> &sizesBefore, int count)
{
    DayFileGrowth growth;
    QHash<QString, std::pair<int, qint64>> lines; // lines and bytes
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A file created during the run has no recorded size and is read from its start.
        file.seek(sizesBefore.value(path, 0));
        while (!file.atEnd()) {
            // The raw line, line break included, is what counts as bytes; the trimmed text serves
            // only for matching, as the level has to stand at the very end.
            const QByteArray raw = file.readLine();
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.endsWith(QLatin1String(", level: 0")) || line.endsWith(QLatin1String(", level: 1")))
                growth.quietBytes += raw.size();
            // "<time> - <text>": the text's opening, without the values that follow a colon.
            const qsizetype dash = line.indexOf(QLatin1String(" - "));
            // Only a dash near the start is taken as the end of the time; a later one belongs to
            // the text. The time has to go first because of its own colons: "12:00:00 - Cached:
            // a.png" is grouped under "Cached", where the uncut line would be grouped under "12".
            const QString text = dash >= 0 && dash < 40 ? line.mid(dash + 3) : line;
            const qsizetype colon = text.indexOf(u':');
            // A text that begins with a colon is kept whole, as cutting there would leave an empty
            // key. A new key starts at zero lines and zero bytes.
            auto &entry = lines[(colon > 0 ? text.left(colon) : text).left(60)];
            ++entry.first;
            entry.second += raw.size();
        }
    }
    // A QHash has no useful order, so the entries are copied out with their bytes in front and
    // sorted by those.
    QList<std::pair<qint64, QString>> sorted;
    for (auto i = lines.cbegin(); i != lines.cend(); ++i)
        sorted.append({i.value().second, QStringLiteral("%1× \"%2\" %3 KB")
                                             .arg(i.value().first)
                                             .arg(i.key())
                                             .arg(i.value().second / 1024.0, 0, 'f', 1)});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList top;
    for (qsizetype i = 0; i < std::min<qsizetype>(count, sorted.size()); ++i)
        top << sorted[i].second;
    growth.busiest = top.join(QStringLiteral(", "));
    return growth;
}

// The keys are the paths as the iterator spells them. dayFileGrowth() must be given the same
// folder string, or it finds no sizes and reads every file from the start.
QHash<QString, qint64> fileSizes(const QString &folder)
{
    QHash<QString, qint64> sizes;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        sizes.insert(path, QFileInfo(path).size());
    }
    return sizes;
}

struct MemorySample {
    // Taken from monotonicMs(), the clock that also sets the cycle limits.
    double at = 0;
    double megabytes = 0; // the player and its web processes
    double player = 0;    // the player alone
};

// The page's renderer process lives only while the page is on (about 80 MB), so one sample says
// more about where the cycle stood than about growth: memory is compared as the mean over whole
// cycles, one sample a second.
struct CycleMean {
    double megabytes = 0;
    double player = 0;
    // Zero when no sample fell into the window; both means are then 0 as well.
    int samples = 0;
};

CycleMean cycleMean(const std::vector<MemorySample> &memory, double from, double to)
{
    CycleMean mean;
    for (const MemorySample &s : memory) {
        // The window includes its start but not its end, so a sample exactly on a limit counts in
        // one cycle, not in two.
        if (s.at < from || s.at >= to)
            continue;
        mean.megabytes += s.megabytes;
        mean.player += s.player;
        ++mean.samples;
    }
    // Up to here the fields hold sums; the check avoids dividing by zero for an empty window.
    if (mean.samples > 0) {
        mean.megabytes /= mean.samples;
        mean.player /= mean.samples;
    }
    return mean;
}

// Plays the playlist twice with one installation: a first run to fill the cache, then the measured
// run, during which the server is toggled and memory sampled. Changes and log lines are worked out
// after the player has stopped. Anything that keeps the run from starting ends it early without
// figures.
void mixed(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    // A sixth of the run, held between 30 s and 600 s: an hour gives 600, 900 s gives 150, and 120
    // s gives 30 instead of 20.
    const int toggle = std::min(kToggleSeconds, std::max(30, seconds / 6));
    int cycle = 0;
    for (const Item &item : items())
        cycle += item.seconds;
    say(QStringLiteral("== Mixed playlist (pictures, mp4, HLS, mp3, web page, template with text; about %1 s a cycle) "
                       "for %2 s with the management server going down and up every %3 s: resident memory growth "
                       "after the first cycle (target under 2 %), day-file bytes per hour (target under 1 MB), "
                       "requests per item change, black or empty frames at changes (target 0)")
            .arg(cycle)
            .arg(seconds)
            .arg(toggle));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no mixed-playlist figures"));
        return;
    }
    FakeManagementServer pages;
    if (!pages.listen())
        return;
    // The page must have the colour that items() lists for it, or its frames would not be
    // recognised.
    pages.setRoute("GET", QStringLiteral("/page.html"),
                   FakeResponse{200, pageHtml(items()[2].look).toUtf8(), {{"Content-Type", "text/html"}}});
    auto server = pairedServer(mediaDir, playlistAssignment(pages.url(QStringLiteral("/page.html")).toString()));
    if (!server)
        return;
    // Kept for the listen() calls further down: the server has to come back on the port the player
    // was set up with.
    const quint16 port = server->port();
    // Set up before the player starts, so that the first downloads are counted too.
    const auto media = watchMedia(*server);

    // The first run fills the cache; the measured run starts on it.
    Installation player(work + QStringLiteral("/player"), port);
    player.start(display.name());
    const double primingFrom = monotonicMs();
    constexpr int kFiles = 2 + 1 + 1 + 3; // two pictures, the clip, the mp3, a rendition's three segments
    // A reference, so that the wait below sees the list grow.
    const auto &downloaded = media->downloaded;
    // Ends with the seventh file, with the player's end or after two minutes. The outcome is not
    // checked: the measured run goes ahead with what was cached, and the next line says how much
    // that was.
    waitUntil([&] { return downloaded.size() >= kFiles || !player.running(); }, 120'000);
    pause(3000);
    say(QStringLiteral("   caching run: %1 file(s) cached in %2 s")
            .arg(downloaded.size())
            .arg((monotonicMs() - primingFrom) / 1000, 0, 'f', 0));
    player.stop();

    QHash<QString, int> byPath;
    int requests = 0;
    // The handlers are connected before the measured run starts, but count only while this is set.
    // Start-up requests therefore stay out of the requests per item change.
    bool counting = false;
    QObject::connect(server.get(), &FakeManagementServer::requestReceived, server.get(),
                     [&](const FakeRequest &request) {
                         if (!counting)
                             return;
                         ++requests;
                         ++byPath[request.path];
                     });
    int pageRequests = 0;
    QObject::connect(&pages, &FakeManagementServer::requestReceived, &pages, [&](const FakeRequest &) {
        if (counting)
            ++pageRequests;
    });

    const QString frames = work + QStringLiteral("/mixed-frames.log");
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsText(kPointsRead)}});
    PointReader reader(frames);
    auto firstItem = [&] {
        const auto &all = reader.frames();
        // Looks at the newest frame only. Starting when item 0 is on screen lines up the memory
        // cycles with the playlist.
        return !all.empty() && itemShown(all.back()) == 0;
    };
    if (!waitUntil(firstItem, 90'000)) {
        say(QStringLiteral("bench: mixed the player never showed the playlist's first item: no figures"));
        tellTail(player.lastLog());
        return;
    }
    const double shownAt = reader.frames().back().at;
    const int pid = player.pid();
    const QString logs = work + QStringLiteral("/player/Documents/logs");
    // Both log snapshots are taken once the first item shows, so what the player wrote while
    // starting is not part of the growth.
    const qint64 logBytesBefore = folderBytes(logs);
    const QHash<QString, qint64> logSizesBefore = fileSizes(logs);
    counting = true;
    const double from = monotonicMs();
    // Overwritten by each sample, so the report gives the count of the last one, less one for the
    // player itself.
    int processes = 0;
    // The sample taken here means the list is never empty, which front() and the peak below depend
    // on.
    std::vector<MemorySample> memory{{from, treeRssMegabytes(pid, &processes), rssMegabytes(pid)}};
    const double until = from + seconds * 1000.0;
    double nextToggle = from + toggle * 1000.0;
    int downs = 0;
    while (monotonicMs() < until && player.running()) {
        // Sleeps a second at most, which sets the sampling rate, and less when the end or a toggle
        // is nearer: 400 ms before a toggle it sleeps 400 ms. The lower limit of 1 ms covers a
        // toggle that is already overdue.
        pause(int(std::min({1000.0, until - monotonicMs(), std::max(1.0, nextToggle - monotonicMs())})));
        if (monotonicMs() >= nextToggle) {
            if (server->isListening()) {
                server->close();
                ++downs;
            } else {
                server->listen(port);
            }
            // Counted from the planned time and not from now, so delays do not add up. In an
            // hour's run the server goes down at 600, 1800 and 3000 s.
            nextToggle += toggle * 1000.0;
        }
        // The player may have ended during the pause, and a reading without it would pull the mean
        // down.
        if (player.running())
            memory.push_back({monotonicMs(), treeRssMegabytes(pid, &processes), rssMegabytes(pid)});
    }
    // Has to be read before stop(), after which a player that lasted and one that ended early look
    // the same. The end time is also taken here, so that the load reading does not lengthen the
    // span.
    const bool survived = player.running();
    const double to = monotonicMs();
    counting = false;
    // Measured before stop(), so lines written while shutting down are not in it. dayFileGrowth()
    // reads the files later and does include them.
    const qint64 logBytes = folderBytes(logs) - logBytesBefore;
    const QString load = loadAverage(3);
    player.stop();
    if (!server->isListening())
        server->listen(port);

    const double span = (to - from) / 1000;
    // Starts at the frame that showed item 0, so the first change counted is the one away from it.
    const Changes changes = follow(reader.frames(), shownAt);
    say(QStringLiteral(
            "bench: mixed %1 item changes in %2 s (%3 out of order), server down %4 time(s); machine load %5")
            .arg(changes.changes)
            .arg(span, 0, 'f', 0)
            .arg(changes.outOfOrder)
            .arg(downs)
            .arg(load));
    // The figures below are still given, for the time the player ran.
    if (!survived) {
        say(QStringLiteral("bench: mixed THE PLAYER ENDED after %1 s").arg(span, 0, 'f', 0));
        tellTail(player.lastLog());
    }
    say(QStringLiteral("bench: mixed black frames at changes %1, empty frames at changes %2 (target 0) of %3 drawn "
                       "across changes (%4 changes beside the audio item, whose black is its own look)%5")
            .arg(changes.black)
            .arg(changes.empty)
            .arg(changes.framesAcross)
            .arg(changes.besideAudio)
            .arg(changes.seen.isEmpty()
                     ? QString()
                     : QStringLiteral("; first odd frames: ") + changes.seen.join(QStringLiteral(", "))));

    // Growth in percent of the first value: 400 MB to 406 MB is 1.5. A base of zero gives 0.
    auto growth = [](double a, double b) { return a > 0 ? (b - a) / a * 100 : 0.0; };
    const auto peak = std::max_element(memory.cbegin(), memory.cend(),
                                       [](const auto &a, const auto &b) { return a.megabytes < b.megabytes; });
    // The second cycle (the first one has every item's first start) against the last whole one.
    const double cycleMs = cycle * 1000.0;
    // Cycles are cut by their nominal length, not by the frames. An hour holds 3600 / 39 = 92
    // whole ones, and the samples of the unfinished last one are left out.
    const int wholeCycles = int((to - from) / cycleMs);
    // The index starts at 0, so 1 is the second cycle, from 39 s to 78 s.
    auto meanOfCycle = [&](int c) { return cycleMean(memory, from + c * cycleMs, from + (c + 1) * cycleMs); };
    // With only two cycles the second would also be the last, and the growth would be 0 by
    // construction.
    if (wholeCycles >= 3) {
        const CycleMean second = meanOfCycle(1);
        const CycleMean last = meanOfCycle(wholeCycles - 1);
        say(QStringLiteral("bench: mixed resident memory (player and %1 process(es) below it; mean of a cycle's "
                           "samples, one a second) at the start %2 MB, over the second cycle %3 MB, over the last "
                           "whole cycle (cycle %4) %5 MB: %6 % after the first cycle (target under 2 %); the player "
                           "alone %7 -> %8 MB (%9 %); peak %10 MB")
                .arg(processes - 1)
                .arg(memory.front().megabytes, 0, 'f', 1)
                .arg(second.megabytes, 0, 'f', 1)
                .arg(wholeCycles)
                .arg(last.megabytes, 0, 'f', 1)
                .arg(growth(second.megabytes, last.megabytes), 0, 'f', 2)
                .arg(second.player, 0, 'f', 1)
                .arg(last.player, 0, 'f', 1)
                .arg(growth(second.player, last.player), 0, 'f', 2)
                .arg(peak->megabytes, 0, 'f', 1));
        // Where it went over the run: the mean of every tenth of the whole cycles.
        QStringList steps;
        // At least 1, as a step of zero would never end the loop. With 92 cycles the step is 9 and
        // the means are those of cycles 1, 10, 19 and so on to 91; index 0 is left out as in the
        // comparison above.
        const int stride = std::max(1, wholeCycles / 10);
        for (int c = 1; c < wholeCycles; c += stride) {
            const CycleMean mean = meanOfCycle(c);
            steps << QStringLiteral("%1 s: %2 (player %3)")
                         .arg(int(c * cycle))
                         .arg(mean.megabytes, 0, 'f', 1)
                         .arg(mean.player, 0, 'f', 1);
        }
        say(QStringLiteral("bench: mixed resident memory by cycle, MB: ") + steps.join(QStringLiteral(", ")));
    } else {
        say(QStringLiteral("bench: mixed the run was shorter than three cycles: no memory growth figure"));
    }

    // Scales the growth to an hour: 100 KB in a run of 600 s is 600 KB, or 0.586 MB per hour.
    const double hours = span / 3600;
    say(QStringLiteral("bench: mixed day files grew %1 KB in %2 s: %3 MB per hour (target under 1 MB)")
            .arg(logBytes / 1024.0, 0, 'f', 1)
            .arg(span, 0, 'f', 0)
            .arg(hours > 0 ? logBytes / hours / (1024.0 * 1024.0) : 0, 0, 'f', 3));
    const DayFileGrowth dayFiles = dayFileGrowth(logs, logSizesBefore, 12);
    say(QStringLiteral("bench: mixed of which level 0 and 1 lines, the day files' whole growth with verbose logging "
                       "off: %1 KB, %2 MB per hour")
            .arg(dayFiles.quietBytes / 1024.0, 0, 'f', 1)
            .arg(hours > 0 ? dayFiles.quietBytes / hours / (1024.0 * 1024.0) : 0, 0, 'f', 3));
    say(QStringLiteral("bench: mixed most written day-file lines: ") + dayFiles.busiest);
    QList<std::pair<int, QString>> busiest;
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it)
        busiest.append({it.value(), it.key()});
    std::sort(busiest.begin(), busiest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList top;
    for (qsizetype i = 0; i < std::min<qsizetype>(6, busiest.size()); ++i)
        top << QStringLiteral("%1 %2").arg(busiest[i].first).arg(busiest[i].second);
    say(QStringLiteral("bench: mixed %1 request(s) to the management server while it was up: %2 per item change "
                       "(busiest: %3); %4 to the page's server")
            .arg(requests)
            .arg(changes.changes > 0 ? double(requests) / changes.changes : 0.0, 0, 'f', 2)
            .arg(top.isEmpty() ? QStringLiteral("none") : top.join(QStringLiteral(", ")))
            .arg(pageRequests));
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb ffmpeg"), QStringLiteral("mixed"), makeMedia,
                           [](const QString &work, const QString &media) {
                               // mixed() returns nothing, so the lambda supplies the result: 0,
                               // also when the run gave up without figures.
                               mixed(work, media);
                               return 0;
                           });
}
