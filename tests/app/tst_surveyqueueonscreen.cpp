// Survey passes through the staged player on a real display (PLAYER_TEST_XVFB): the faces are tapped
// with the display's own test pointer, as a visitor's finger would, and nothing is lost. With the
// server refusing submissions the passes wait in the player and, after a restart, arrive oldest
// first; a player killed (SIGKILL) as soon as the thank-you page shows sends that pass once after
// its restart.
#include <QtTest>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <QSet>

#include <signal.h>
#include <memory>
#include <optional>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/xvfbdisplay.h"
#include "fakes/stagedscreen.h"
#include "fakes/xserverclient.h"
#include "fakes/testsupport.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kSubmissions = QStringLiteral("/plesko/api/FeedbackSubmissions/aggregate");
const QStringList kFaces = {QStringLiteral("happy"), QStringLiteral("fine"), QStringLiteral("sad")};

Json dq(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// One question of three faces on white, without text, Skip or footer: the faces are the only ink on
// the page. No welcome page and one language, so each pass starts on the question.
Json survey()
{
    return dq("{'publishedRefId': 'ref-queue', 'survey': {'surveyId': 'SV-Q', 'name': 'Hall', 'defaultLanguage': "
              "'en', 'configuration': {'welcomeScreen': {'enabled': false}, 'surveyLanguages': ['en'], "
              "'allowSkip': false, 'showProgressBar': false, 'idleTimeoutSeconds': 3600, 'thankYou': "
              "{'durationSeconds': 2}, 'branding': {'background': {'style': 'solidColor', 'color': '#FFFFFF'}}}}, "
              "'questions': [{'surveyQuestionId': 'Q-face', 'displayOrder': 1, 'isActive': true, 'questionType': "
              "'Emoji', 'optionGroups': [{'options': [{'questionOptionId': 'O-happy', 'optionValue': 'happy', "
              "'score': 5, 'isActive': true}, {'questionOptionId': 'O-fine', 'optionValue': 'fine', 'score': 3, "
              "'isActive': true}, {'questionOptionId': 'O-sad', 'optionValue': 'sad', 'score': 1, 'isActive': "
              "true}]}]}]}");
}

bool isInk(QRgb pixel)
{
    return !colourNear(pixel, QColor(Qt::white), 40);
}

// The middles of the faces: the runs of columns with ink, in the band where the screen has any.
std::vector<QPoint> faceCentres(const QImage &image)
{
    const QRect area(100, 80, image.width() - 200, image.height() - 160);
    QRect inked;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            if (isInk(image.pixel(x, y)))
                inked |= QRect(x, y, 1, 1);
        }
    }
    std::vector<QPoint> centres;
    int start = -1;
    for (int x = area.left(); x <= area.right() + 1; ++x) {
        bool column = false;
        for (int y = inked.top(); x <= area.right() && y <= inked.bottom() && !column; ++y)
            column = isInk(image.pixel(x, y));
        if (column && start < 0)
            start = x;
        if (!column && start >= 0) {
            if (x - start > 20)
                centres.push_back(QPoint((start + x) / 2, inked.center().y()));
            start = -1;
        }
    }
    return centres;
}

// The question at rest: three faces of one size side by side, centred on the screen.
QString questionCheck(const QImage &image)
{
    const std::vector<QPoint> centres = faceCentres(image);
    if (centres.size() != 3)
        return QStringLiteral("%1 faces").arg(centres.size());
    if (std::abs(centres[1].x() - 960) > 6 ||
        std::abs(centres[1].x() - centres[0].x() - (centres[2].x() - centres[1].x())) > 6)
        return QStringLiteral("faces not at rest");
    return {};
}

// Anything but the three faces: the pass went on to its thank-you page.
QString thankYouCheck(const QImage &image)
{
    return questionCheck(image).isEmpty() ? QStringLiteral("still the question") : QString();
}

// The player's process, found by its program's path under the staged folder.
std::optional<pid_t> playerPid(const StagedPlayer &player)
{
    const QString exe =
        QFileInfo(QFileInfo(player.snapshot()).path() + QStringLiteral("/player/Vitrana")).canonicalFilePath();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && QFileInfo(proc.filePath(entry + QStringLiteral("/exe"))).canonicalFilePath() == exe)
            return pid;
    }
    return std::nullopt;
}

QString valueOf(const Json &doc)
{
    if (!doc.is_object() || !doc.contains("answers") || doc["answers"].empty())
        return {};
    const Json &value = doc["answers"][0]["value"];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString localIdOf(const Json &doc)
{
    if (!doc.is_object() || !doc.contains("submission"))
        return {};
    const Json &id = doc["submission"]["localSubmissionId"];
    return id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
}

} // namespace

class TestSurveyQueueOnScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<StagedPlayer> m_player;
    std::unique_ptr<ScreenPictures> m_pictures;
    // A display of its own: taps land at screen points, where another test's window may lie.
    XvfbDisplay m_display;
    std::unique_ptr<XServerClient> m_pointer;
    // What the server took, in the order it took it.
    QList<Json> m_delivered;

    bool refusing = false;

    // Taps one face once the question is at rest; false with why when it does not show.
    bool tapFace(int index, QString *why)
    {
        const QImage question =
            m_pictures->until(ScreenSource::snapshot, questionCheck, why, QStringLiteral("question_"));
        if (question.isNull())
            return false;
        m_pointer->tapAt(faceCentres(question)[std::size_t(index)]);
        return true;
    }

    bool thankYouShows(QString *why)
    {
        return !m_pictures->until(ScreenSource::snapshot, thankYouCheck, why, QStringLiteral("thankyou_"), 10'000)
                    .isNull();
    }

    QStringList deliveredValues() const
    {
        QStringList values;
        for (const Json &doc : m_delivered)
            values << valueOf(doc);
        return values;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_display.start());
        m_pointer = std::make_unique<XServerClient>(m_display.name());
        QVERIFY2(m_pointer->isOpen(), "no test pointer on this display");
    }

    void init()
    {
        m_delivered.clear();
        refusing = true;
        m_server = pairedScreenServer();
        QVERIFY(m_server);
        m_server->setAssignment(kStagedScreenId,
                                assignmentOf(QStringLiteral("plesko-survey"), QStringLiteral("SV-Q"), survey()));
        // Down for submissions while refusing; otherwise they are taken and kept here.
        m_server->setRoute("POST", kSubmissions, [this](const FakeRequest &request) {
            if (refusing)
                return FakeResponse::failure(503);
            m_delivered.append(request.json());
            return FakeResponse::json(Json::object());
        });
        m_player = std::make_unique<StagedPlayer>(m_server->port());
        m_player->setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
        m_pictures = std::make_unique<ScreenPictures>(*m_server, *m_player, QStringLiteral("surveyqueue"));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_player)
            qWarning().noquote() << m_player->output().right(3000);
        m_pictures.reset();
        m_player.reset();
        m_server.reset();
    }

    void passesWaitForTheServerAndArriveOldestFirst()
    {
        QString why;
        m_player->start();
        const QList<int> taps = {2, 0, 1};
        for (int face : taps) {
            QVERIFY2(tapFace(face, &why), qPrintable(why));
            QVERIFY2(thankYouShows(&why), qPrintable(why));
        }
        // Each pass was offered to the server, which took none.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests("POST", kSubmissions).size() >= 3, 10'000);
        QVERIFY(m_delivered.isEmpty());
        m_player->stop();

        refusing = false;
        m_player->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_delivered.size(), 3, 30'000);
        QCOMPARE(deliveredValues(), (QStringList{kFaces[2], kFaces[0], kFaces[1]}));
        // Each once. Only the oldest was tried while the server refused (a refused send holds back the
        // rest), so it alone goes out marked as a later try.
        QSet<QString> ids;
        QList<bool> later;
        for (const Json &doc : m_delivered) {
            ids.insert(localIdOf(doc));
            later << (doc["submission"]["isOfflineSubmission"] == Json(true));
        }
        QCOMPARE(later, (QList<bool>{true, false, false}));
        QCOMPARE(ids.size(), 3);
        QTest::qWait(3000);
        QCOMPARE(m_delivered.size(), 3);
    }

    void aPassKilledOnItsThankYouPageArrivesOnce()
    {
        QString why;
        m_player->start();
        QVERIFY2(tapFace(1, &why), qPrintable(why));
        QVERIFY2(thankYouShows(&why), qPrintable(why));
        const std::optional<pid_t> pid = playerPid(*m_player);
        QVERIFY(pid);
        QCOMPARE(::kill(*pid, SIGKILL), 0);
        m_player->stop();

        refusing = false;
        m_player->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_delivered.size(), 1, 30'000);
        QCOMPARE(deliveredValues(), QStringList{kFaces[1]});
        QTest::qWait(3000);
        QCOMPARE(m_delivered.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSurveyQueueOnScreen)
#include "tst_surveyqueueonscreen.moc"
