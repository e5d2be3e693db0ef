// The demo screen's content: one schedule whose playlist holds the five kinds the demo shows, and
// every file it names served by the fake server.
#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "demoscreen.h"
#include "fakemanagementserver.h"

using Json = nlohmann::ordered_json;

namespace {

// "media image", "template text rss", "widget clock" and so on.
QString kindOf(const Json &item)
{
    // at() throws when there is no assignedObject, while a missing objectType only gives an empty
    // word. A template adds one word per element in their order, so elements text, text and rss
    // give "template text text rss".
    const Json &object = item.at("assignedObject");
    const QString type = QString::fromStdString(item.value("objectType", std::string()));
    QStringList words{type};
    if (type == QLatin1String("media"))
        words << QString::fromStdString(object.value("mediaType", std::string()));
    else if (type == QLatin1String("widget"))
        words << QString::fromStdString(object.value("type", std::string()));
    else if (type == QLatin1String("template"))
        for (const Json &element : object.at("templateElements"))
            words << QString::fromStdString(element.value("elementType", std::string()));
    return words.join(u' ');
}

} // namespace

class TestDemoScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows the content from the schedule down to its files: first the kinds of the items in
    // playing order, then that the paths they name are the served ones, then that each path
    // answers over HTTP with the expected format.
    void playsASchedulesPlaylistOfFiveKindsFromServedFiles()
    {
        FakeManagementServer server;
        QVERIFY(server.listen());
        QTemporaryDir folder;
        const DemoContent content = writeDemoContent(folder.path(), QStringLiteral("/demo"), server.baseUrl());
        QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
        server.setStaticDir(folder.path(), QStringLiteral("/demo"));

        const Json &body = content.assignment;
        QCOMPARE(body.at("objectType"), "schedule");
        const Json &rotations = body.at("assignedObject").at("scheduleItems");
        QCOMPARE(rotations.size(), size_t(1));
        QCOMPARE(rotations.at(0).at("objectType"), "playlist");
        QStringList kinds;
        QStringList named;
        for (const Json &item : rotations.at(0).at("assignedObject").at("playlistItems")) {
            kinds << kindOf(item);
            const Json &object = item.at("assignedObject");
            if (object.contains("filePath"))
                named << QString::fromStdString(object.at("filePath").get<std::string>());
            // An item without templateElements gets an empty array, so the loop does nothing. A
            // src is parsed as a URL and cut to its path: host and port drop out, and it compares
            // with servedPaths like a filePath does.
            for (const Json &element : object.value("templateElements", Json::array()))
                if (element.at("elementData").contains("src"))
                    named
                        << QUrl(QString::fromStdString(element.at("elementData").at("src").get<std::string>())).path();
        }
        QCOMPARE(kinds, QStringList({QStringLiteral("media image"), QStringLiteral("media video"),
                                     QStringLiteral("template text text rss"), QStringLiteral("widget clock"),
                                     QStringLiteral("template table")}));
        // The order counts too: paths are collected as the playlist runs, and the fetches below
        // pair each index with the same index in starts.
        QCOMPARE(named, content.servedPaths);

        // What the player's cache and ticker fetch: a PNG, an MP4 and an RSS document.
        const QList<QByteArray> starts = {QByteArray("\x89PNG"), QByteArray("ftyp"), QByteArray("<?xml")};
        QNetworkAccessManager network;
        // Requests go straight to the local server even where a system proxy is set.
        network.setProxy(QNetworkProxy::NoProxy);
        for (qsizetype i = 0; i < named.size(); ++i) {
            QNetworkReply *reply = network.get(QNetworkRequest(server.url(named.at(i))));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(10'000));
            // A reply also finishes after an HTTP error, so finished alone proves no delivery.
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            const QByteArray bytes = reply->readAll();
            // Searches the first 12 bytes instead of comparing the very start: an mp4 has a 4-byte
            // box size before ftyp, which then ends at byte 8.
            QVERIFY2(bytes.left(12).contains(starts.at(i)), qPrintable(named.at(i)));
            reply->deleteLater();
        }
    }
};

QTEST_MAIN(TestDemoScreen)
#include "tst_demoscreen.moc"
