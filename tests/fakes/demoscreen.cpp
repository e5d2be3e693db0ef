/*
 * Makes the demo's media files and builds the JSON assignment that names them. The small builders
 * at the top nest into one another: a box gets more keys and becomes an element's data, elements
 * make a template, and an entry wraps a template, widget or media object for the playlist.
 * writeDemoContent writes the files first, then assembles playlist, rotation, schedule and
 * assignment from the inside out. Names on disc and paths in the JSON are spelled separately and
 * have to agree.
 */
#include "demoscreen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "stagedscreen.h"

namespace {

using Json = nlohmann::ordered_json;

// Draws straight into an image in memory, so no window is involved. Returns false when the file
// can't be saved.
bool writeSamplePicture(const QString &file)
{
    // The pixels start out uninitialised; the gradient fill below covers the whole picture, so
    // none of that remains.
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor(0x1e, 0x3c, 0x72));
    gradient.setColorAt(1, QColor(0x2a, 0x9d, 0x8f));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xe9, 0xc4, 0x6a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(1100, 130), 80, 80);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(88);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 220, 1280, 140), Qt::AlignCenter, QStringLiteral("Vitrana demo"));
    font.setPixelSize(34);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(0, 370, 1280, 80), Qt::AlignCenter,
                     QStringLiteral("This picture was assigned by the fake management server"));
    // Painting has to be finished before the image is read for saving.
    painter.end();
    return image.save(file, "PNG");
}

// Four seconds of a moving test pattern with a running timer, small enough to fetch at once.
QString writeClip(const QString &folder, const QString &file)
{
    // 25 frames/s for 4 seconds make 100 frames, with a key frame at least every 25, that is once
    // a second. faststart puts the index at the front of the file, so a player can start before it
    // has the end.
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=s=1280x720:r=25:d=4"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                   QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("25"),
                   QStringLiteral("-movflags"), QStringLiteral("+faststart"), file},
                  folder);
}

// Titles go into the XML unescaped, so a new one must not contain "&" or "<".
bool writeFeed(const QString &file)
{
    QFile feed(file);
    if (!feed.open(QIODevice::WriteOnly))
        return false;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Demo news</title>";
    for (const char *title : {"The demo feed is served by the fake management server on 127.0.0.1",
                              "Every item of this playlist was made on this machine",
                              "Hold the screen for three seconds to open the technician's settings"})
        xml += QByteArray("<item><title>") + title + "</title></item>";
    xml += "</channel></rss>";
    // write() gives -1 on an error, which differs from the size just as a short count does.
    return feed.write(xml) == xml.size();
}

// Starts an element's data; callers add their own keys to it. The boxes used here stay within 0 to
// 100 on both axes: the ticker starts at 86 and is 14 high, so it ends at 100.
Json box(double left, double top, double width, double height)
{
    return Json{{"left", left}, {"top", top}, {"width", width}, {"height", height}};
}

// The data's keys depend on the type: a "text" carries "content", an "rss" carries "src", a
// "table" carries "config".
Json element(const char *id, const char *type, Json data)
{
    return Json{{"templateElementId", id}, {"elementType", type}, {"elementData", std::move(data)}};
}

// The reference id follows from the template id: "demo-table" gives "ref-demo-table".
Json templateObject(const char *id, const char *name, const char *background, Json elements)
{
    return Json{{"templateId", id},
                {"templateName", name},
                {"publishedRefId", std::string("ref-") + id},
                {"screenSettings", {{"aspectRatio", "16:9"}, {"backgroundColor", background}}},
                {"templateElements", std::move(elements)}};
}

// The object must have the shape that objectType announces, as nothing here checks it. The id gets
// a prefix: "clock" becomes "item-clock".
Json entry(const char *id, int order, int seconds, const char *objectType, Json object)
{
    return Json{{"playlistItemId", std::string("item-") + id},
                {"order", order},
                {"durationSeconds", seconds},
                {"objectType", objectType},
                {"assignedObject", std::move(object)}};
}

Json textAndTicker(const std::string &feedUrl)
{
    Json title = box(6, 14, 88, 22);
    // update() merges these keys into the box and leaves its position and size in place.
    title.update(Json{{"content", "Templates place texts, pictures and live feeds"},
                      {"fontSize", 44},
                      {"fontWeight", "700"},
                      {"color", "#ffffff"},
                      {"backgroundColor", "#264653"}});
    Json body = box(6, 40, 88, 30);
    body.update(Json{{"content", "This one holds a text and, along the bottom, a news ticker whose feed the fake "
                                 "management server serves on loopback."},
                     {"fontSize", 40},
                     {"color", "#1d3557"},
                     {"backgroundColor", "#f1faee"}});
    Json ticker = box(0, 86, 100, 14);
    ticker.update(Json{{"src", feedUrl}, {"fontSize", 40}, {"color", "#ffffff"}, {"backgroundColor", "#e76f51"}});
    return templateObject(
        "demo-template", "Text and ticker", "#a8dadc",
        Json::array({element("title", "text", title), element("body", "text", body), element("news", "rss", ticker)}));
}

// The column ids are the keys of each row's cells, so renaming a column means renaming its cell
// below too. The widths 25, 50 and 25 add up to 100.
Json departuresTable()
{
    // Json::array says outright that a list is meant; with braces alone nlohmann decides from the
    // contents, and pairs that begin with a string become an object.
    Json config{{"mode", "vertical"},
                {"columns", Json::array({Json{{"id", "time"}, {"header", "Time"}, {"sizePercent", 25}},
                                         Json{{"id", "to"}, {"header", "Destination"}, {"sizePercent", 50}},
                                         Json{{"id", "bay"}, {"header", "Bay"}, {"sizePercent", 25}}})},
                {"staticRows", Json::array()}};
    // Values stand in the order of the columns: time, destination, bay.
    const char *rows[][3] = {{"09:10", "Harbour", "1"},
                             {"09:25", "Old town", "4"},
                             {"09:40", "Airport", "2"},
                             {"10:05", "University", "3"},
                             {"10:20", "Stadium", "6"}};
    for (const auto &row : rows)
        config["staticRows"].push_back(Json{
            {"cells", {{"time", {{"value", row[0]}}}, {"to", {{"value", row[1]}}}, {"bay", {{"value", row[2]}}}}}});
    Json data = box(8, 10, 84, 80);
    data["config"] = config;
    data["layoutConfig"] =
        Json{{"rows", {{"font", {{"fontSize", 36}, {"color", "#1a1a1a"}}}}}, {"cards", {{"color", "#ffffff"}}}};
    return templateObject("demo-table", "Departures", "#2a9d8f", Json::array({element("departures", "table", data)}));
}

} // namespace

// An error doesn't stop the assembly: paths and assignment are filled in regardless, so callers
// must look at error before they use the rest.
DemoContent writeDemoContent(const QString &folder, const QString &prefix, const QString &baseUrl,
                             const QString &picturePath)
{
    DemoContent content;
    const QDir dir(folder);
    // A given picture is already a complete server path and gets no prefix; without one, "/demo"
    // yields "/demo/demo-sample.png".
    const QString picture = picturePath.isEmpty() ? prefix + QStringLiteral("/demo-sample.png") : picturePath;
    const QString clip = prefix + QStringLiteral("/demo-clip.mp4");
    const QString feed = prefix + QStringLiteral("/news.xml");
    // The steps run in turn and the first failure skips the others, so error names the one that
    // went wrong. A given picture skips the drawing.
    if (picturePath.isEmpty() && !writeSamplePicture(dir.filePath(QStringLiteral("demo-sample.png"))))
        content.error = QStringLiteral("cannot write the demo picture");
    else if (const QString said = writeClip(folder, QStringLiteral("demo-clip.mp4")); !said.isEmpty())
        content.error = QStringLiteral("cannot make the demo video: ") + said;
    else if (!writeFeed(dir.filePath(QStringLiteral("news.xml"))))
        content.error = QStringLiteral("cannot write the demo feed");
    content.servedPaths = {picture, clip, feed};

    Json items = Json::array();
    items.push_back(entry("picture", 0, 6, "media",
                          Json{{"mediaId", "demo-picture"},
                               {"name", "Demo picture"},
                               {"filePath", picture.toStdString()},
                               {"mediaType", "image"},
                               {"contentType", "image/png"}}));
    // The 4 seconds, given twice here, match the length of the clip writeClip makes.
    items.push_back(entry("video", 1, 4, "media",
                          Json{{"mediaId", "demo-video"},
                               {"name", "Demo video"},
                               {"filePath", clip.toStdString()},
                               {"mediaType", "video"},
                               {"contentType", "video/mp4"},
                               {"durationInSeconds", 4}}));
    // The ticker gets a full address, baseUrl plus "/demo/news.xml" for instance, whereas pictures
    // and videos are named by server path alone.
    items.push_back(entry("template", 2, 10, "template", textAndTicker((baseUrl + feed).toStdString())));
    items.push_back(entry("clock", 3, 6, "widget",
                          Json{{"widgetId", "demo-clock"},
                               {"name", "Clock"},
                               {"type", "clock"},
                               {"publishedRefId", "ref-demo-clock"},
                               {"config", {{"clockFormat", "24"}, {"displaySeconds", true}}},
                               {"layoutConfig", {{"backgroundColor", "#1d3557"}, {"textColor", "#f1faee"}}}}));
    items.push_back(entry("table", 4, 8, "template", departuresTable()));
    // The entries' own times add up to 6 + 4 + 10 + 6 + 8 = 34 seconds, far less than the
    // rotation's 3600.
    const Json playlist{
        {"playlistId", "demo-playlist"}, {"name", "Demo playlist"},   {"publishedRefId", "ref-demo-playlist"},
        {"transitionMethod", "fade"},    {"transitionDuration", 0.5}, {"playlistItems", items}};
    const Json rotation{{"scheduleItemId", "demo-rotation"}, {"title", "Demo rotation"},   {"activeScheduleType", 0},
                        {"objectType", "playlist"},          {"assignedObject", playlist}, {"durationInSeconds", 3600}};
    const Json schedule{{"scheduleId", "demo-schedule"},
                        {"name", "Demo schedule"},
                        {"publishedRefId", "ref-demo-schedule"},
                        {"isPublished", true},
                        {"scheduleItems", Json::array({rotation})}};
    // The ids are the same on each run; only assignedAt changes, being the UTC time of this call.
    // objectId repeats the schedule's id and has to change with it.
    content.assignment = Json{{"assignmentId", "demo-assignment-1"},
                              {"objectType", "schedule"},
                              {"assignedObject", schedule},
                              {"assignedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
                              {"objectId", "demo-schedule"},
                              {"screenName", "Demo screen"}};
    return content;
}
