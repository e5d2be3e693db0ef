/*
 * Checks which view a schedule's media item gets and with which arguments. Each table row supplies
 * an assigned object and one expected line of text; choosesByKind() puts the object into a fixed
 * item, runs chooseScheduleMedia() and compares the line that summary() makes of the result. The
 * server, the schedule id and the path resolver are the same for all rows. A path under /cache in
 * an expected line therefore shows that the resolver knew a local file, a full server URL that it
 * did not.
 */
#include <QtTest>

#include "schedule/schedulemediaview.h"

namespace {

// Lets JSON stand in C++ strings without escaped quotes. Every apostrophe is swapped, so a value
// cannot contain one.
OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// An unset value prints as "none", a set but empty one as nothing, so the two stay apart in the
// expected lines.
QString optionalText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("none");
}

// The choice in one line: the view, its key and what its player or picture is given.
QString summary(const ScheduleMediaChoice &choice)
{
    // Without a default label, a compiler that warns about switches can point out a view that has
    // no case here; such a view would give the empty text.
    switch (choice.view) {
    case ScheduleMediaChoice::View::Document:
        // The pages keep their order in the joined list, so a swapped page fails the row. Of fit
        // only its presence is printed, not its value.
        return QStringLiteral("pages key=%1 pages=%2 seconds=%3 fit=%4")
            .arg(choice.key, choice.pages.pdfPageImagePaths.join(u','))
            .arg(choice.pages.pageDurationSeconds)
            .arg(choice.pages.fit ? QStringLiteral("set") : QStringLiteral("none"));
    case ScheduleMediaChoice::View::Video: {
        const VideoPlayerParams &v = choice.video;
        // The first call fills %1 to %9 in one pass; the chained calls then search the text
        // already filled in. Values in the rows must therefore hold no percent sign followed by a
        // digit.
        return QStringLiteral("video key=%1 url=%2 kind=%3 file=%4 network=%5 media=%6 content=%7 name=%8 "
                              "source=%9 schedule=%10 muted=%11 loop=%12")
            .arg(choice.key, v.url, v.sourceKind, optionalText(v.filePath), optionalText(v.networkUrl), v.mediaId,
                 v.contentId, v.contentName, optionalText(v.source))
            .arg(optionalText(v.scheduleId))
            .arg(v.muted)
            .arg(v.shouldLoop);
    }
    case ScheduleMediaChoice::View::Audio: {
        const AudioPlayerParams &a = choice.audio;
        return QStringLiteral("audio key=%1 url=%2 media=%3 name=%4 source=%5 schedule=%6 seconds=%7 loop=%8 "
                              "limit=%9")
            .arg(choice.key, a.fullUrl, a.mediaId, a.name, optionalText(a.source), optionalText(a.scheduleId),
                 a.durationInSeconds ? QString::number(*a.durationInSeconds) : QStringLiteral("none"))
            .arg(a.shouldLoop)
            .arg(a.loopLimit);
    }
    case ScheduleMediaChoice::View::Image:
        return QStringLiteral("image key=%1 source=%2").arg(choice.key, choice.imageSource);
    case ScheduleMediaChoice::View::Error:
        return QStringLiteral("error key=%1 message=%2").arg(choice.key, choice.errorMessage);
    }
    return QString();
}

} // namespace

// What a schedule's media item plays and with which arguments, by content type, extension and
// what is known locally; the held local files stand for what the pre-loading found.
class TestScheduleMediaChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choosesByKind_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *object, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(object) << QString::fromUtf8(expected);
        };
        // The first page is in the held table, the second is not, so one list mixes a local file
        // and a server URL. The key is built from the resolved paths and changes once a page
        // resolves differently.
        row("document: pages one by one, its own page duration",
            "{'contentType': 'application/pdf', 'mediaId': 'D', 'pdfPageImagePaths': ['/p/1.png', 'p/2.png'],"
            " 'config': {'durationPerPage': 7}}",
            "pages key=pdf_/cache/1.png|http://10.0.0.5:8080/p/2.png"
            " pages=/cache/1.png,http://10.0.0.5:8080/p/2.png seconds=7 fit=none");
        row("document without pages", "{'contentType': 'application/pdf', 'pdfPageImagePaths': []}",
            "error key=error_PDF pages not found message=PDF pages not found");
        // The type is compared with case: the page list is ignored and the .png file path makes it
        // a picture.
        row("capital A is no document",
            "{'contentType': 'Application/pdf', 'filePath': '/m/doc.png', 'pdfPageImagePaths': ['/p/1.png']}",
            "image key=image_http://10.0.0.5:8080/m/doc.png source=http://10.0.0.5:8080/m/doc.png");
        // Without any path the resolver returns an empty text, which leads to the error view
        // despite the picture type.
        row("nothing to play", "{'contentType': 'image/png', 'mediaId': 'X'}",
            "error key=error_No media file available message=No media file available");
        row("video from the server, keyed by its published id",
            "{'contentType': 'video/mp4', 'mediaId': 'V', 'publishedRefId': 'PR', 'filePath': 'm/v.mp4'}",
            "video key=PR url=http://10.0.0.5:8080/m/v.mp4 kind=url file=http://10.0.0.5:8080/m/v.mp4 network=none"
            " media=V content=V name=Lobby source=schedule schedule=S9 muted=0 loop=1");
        // The optimised path is preferred for url and, being held, gives kind=assets. The file
        // argument still comes from filePath, so the two name different files.
        row("video from its optimised local file",
            "{'contentType': 'video/mp4', 'mediaId': 'V', 'publishedRefId': 'PR', 'filePath': '/m/v.mov',"
            " 'optimizationPath': '/o/v.mp4'}",
            "video key=PR url=/cache/v.mp4 kind=assets file=http://10.0.0.5:8080/m/v.mov network=none"
            " media=V content=V name=Lobby source=schedule schedule=S9 muted=0 loop=1");
        // The .m3u8 extension alone makes this a video. The numeric id 7 becomes the text key "7",
        // and file stays unset because only optimizationPath is given.
        row("HLS playlist without a video type",
            "{'contentType': '', 'mediaId': 'H', 'publishedRefId': 7, 'optimizationPath': '/h/master.m3u8'}",
            "video key=7 url=http://10.0.0.5:8080/h/master.m3u8 kind=url file=none network=none"
            " media=H content=H name=Lobby source=schedule schedule=S9 muted=0 loop=1");
        row("picture extension with a video type",
            "{'contentType': 'video/mp4', 'mediaId': 'J', 'publishedRefId': 'PJ', 'filePath': '/m/still.jpg'}",
            "video key=PJ url=http://10.0.0.5:8080/m/still.jpg kind=url file=http://10.0.0.5:8080/m/still.jpg"
            " network=none media=J content=J name=Lobby source=schedule schedule=S9 muted=0 loop=1");
        row("audio loops without end under the item's content id",
            "{'contentType': 'audio/mpeg', 'mediaId': 'A', 'filePath': '/m/song.mp3', 'durationInSeconds': 42}",
            "audio key=audio_A url=http://10.0.0.5:8080/m/song.mp3 media=A name=Lobby source=schedule schedule=S9"
            " seconds=42 loop=1 limit=-1");
        // Without a mediaId the key ends in "null", while the media argument falls back to the
        // item's id with a suffix: i1 gives i1_media.
        row("audio extension beats a video type", "{'contentType': 'video/x', 'filePath': '/m/song.flac'}",
            "audio key=audio_null url=http://10.0.0.5:8080/m/song.flac media=i1_media name=Lobby source=schedule"
            " schedule=S9 seconds=none loop=1 limit=-1");
        row("audio type with another extension",
            "{'contentType': 'audio/x-custom', 'mediaId': 'B', 'filePath': '/m/b.bin'}",
            "audio key=audio_B url=http://10.0.0.5:8080/m/b.bin media=B name=Lobby source=schedule schedule=S9"
            " seconds=none loop=1 limit=-1");
        row("picture", "{'contentType': 'image/png', 'mediaId': 'P', 'filePath': '/m/p.PNG'}",
            "image key=image_http://10.0.0.5:8080/m/p.PNG source=http://10.0.0.5:8080/m/p.PNG");
    }
    void choosesByKind()
    {
        QFETCH(QString, object);
        QFETCH(QString, expected);
        // The title reaches the players as name, and the id i1 serves the fallback when the object
        // has no mediaId.
        OrderedJson item = json("{'scheduleItemId': 'i1', 'title': 'Lobby', 'objectType': 'media'}");
        item["assignedObject"] = OrderedJson::parse(object.replace(u'\'', u'"').toStdString());

        // Keys must equal the path as the object spells it: "/p/1.png" is found, "p/1.png" would
        // not be.
        const QHash<QString, QString> held = {{QStringLiteral("/p/1.png"), QStringLiteral("/cache/1.png")},
                                              {QStringLiteral("/o/v.mp4"), QStringLiteral("/cache/v.mp4")}};
        ScheduleMediaContext context;
        context.server = {QStringLiteral("http"), QStringLiteral("10.0.0.5"), QStringLiteral("8080")};
        context.scheduleId = QStringLiteral("S9");
        // The lambda refers to held and to context itself, both local here, so neither it nor a
        // copy of context may be used after this method returns.
        context.resolve = [&](const OrderedJson &media) {
            const QString path = schedulemedia::effectivePath(media);
            if (path.isEmpty())
                return QString();
            return held.contains(path) ? held.value(path) : schedulemedia::buildUrl(path, context.server);
        };
        QCOMPARE(summary(chooseScheduleMedia(item, context)), expected);
    }
};

// Runs on a core application without a GUI. The .moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestScheduleMediaChoice)
#include "tst_schedulemediachoice.moc"
