// A touch survey on the staged player against the fake management server, on an Xvfb of its own at
// 1920 x 1080, tapped through the display's test pointer. Where to tap and which pixels to watch come
// from the same pages laid out in this process. Figures:
// - the assignment's arrival (the server's answer to the fetch the change message caused) to the
//   first frame of the first page (target under 1 s);
// - frames drawn per second on the untouched question page after its first second (target 0);
// - tap to the first frame showing it, for an option button and for a keyboard key: median and worst
//   (target worst under 100 ms);
// - frames dropped during page slides and while the idle popup opens (target 0), and countdown
//   seconds the popup did not draw;
// - resident memory at the start and after 500 passes by taps with a thank-you time of 0 (target under
//   2 % growth; PLAYER_BENCH_SURVEY_PASSES sets another count).
// No peer draws these pages, so the figures are absolute.
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/qmlmodule.h"
#include "core/fontservice.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/xserverclient.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "screenstage.h"
#include "survey/surveyviewtype.h"
#include "survey/surveywidgetstate.h"
#include "survey/viewslook.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Survey);

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultPasses = 500;
constexpr int kTaps = 20;
constexpr int kIdleSeconds = 8;
constexpr double kSlideMs = 300;
const QColor kBackground(0xF2, 0xEE, 0xE4);
const QString kSubmissions = QStringLiteral("/plesko/api/FeedbackSubmissions/aggregate");

int passCount()
{
    bool ok = false;
    const int passes = qEnvironmentVariableIntValue("PLAYER_BENCH_SURVEY_PASSES", &ok);
    return ok && passes > 0 ? passes : kDefaultPasses;
}

Json dq(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

const char *const kFaces = "{'surveyQuestionId': 'Q-face', 'displayOrder': %1, 'isActive': true, 'questionType': "
                           "'Emoji', 'optionGroups': [{'options': [{'questionOptionId': 'O-happy', 'optionValue': "
                           "'happy', 'score': 5, 'isActive': true}, {'questionOptionId': 'O-fine', 'optionValue': "
                           "'fine', 'score': 3, 'isActive': true}, {'questionOptionId': 'O-sad', 'optionValue': "
                           "'sad', 'score': 1, 'isActive': true}]}]}";

// Straight to the first question, one language, no Skip or footer, thank-you for 0 s, on a plain
// background the first page's frame is known by.
Json survey(const char *reference, const QByteArray &questions)
{
    Json object = dq("{'survey': {'surveyId': 'SV-B', 'name': 'Bench', 'defaultLanguage': 'en', 'configuration': "
                     "{'welcomeScreen': {'enabled': false}, 'surveyLanguages': ['en'], 'allowSkip': false, "
                     "'showProgressBar': false, 'thankYou': {'durationSeconds': 0}, 'branding': {'background': "
                     "{'style': 'solidColor', 'color': '#F2EEE4'}}}}}");
    object["publishedRefId"] = reference;
    object["survey"]["configuration"]["idleTimeoutSeconds"] = kIdleSeconds;
    object["questions"] = dq(questions.constData());
    return object;
}

// Option buttons, a text and faces.
Json measuredSurvey()
{
    const QByteArray questions =
        "[{'surveyQuestionId': 'Q-pick', 'displayOrder': 1, 'isActive': true, 'questionType': 'MultipleChoice', "
        "'questionText': {'en': 'What did you use?'}, 'optionGroups': [{'group': {'selectionType': 'Multiple', "
        "'minimumSelections': 0, 'maximumSelections': 3}, 'options': [{'questionOptionId': 'O-a', 'optionValue': "
        "'a', 'optionText': {'en': 'App'}, 'displayOrder': 1, 'isActive': true}, {'questionOptionId': 'O-b', "
        "'optionValue': 'b', 'optionText': {'en': 'Branch'}, 'displayOrder': 2, 'isActive': true}, "
        "{'questionOptionId': 'O-c', 'optionValue': 'c', 'optionText': {'en': 'Call'}, 'displayOrder': 3, "
        "'isActive': true}]}]}, {'surveyQuestionId': 'Q-text', 'displayOrder': 2, 'isActive': true, "
        "'questionType': 'Text', 'questionText': {'en': 'Tell us more'}, 'configuration': {'maxLength': 40}}, " +
        QByteArray(kFaces).replace("%1", "3") + "]";
    return survey("ref-bench-survey", questions);
}

// One question of faces: a pass is one tap.
Json passSurvey()
{
    return survey("ref-bench-passes", "[" + QByteArray(kFaces).replace("%1", "1") + "]");
}

Json surveyAssignment(const Json &object, const char *id)
{
    return assignmentOf(QStringLiteral("assignment-") + QLatin1String(id), QStringLiteral("plesko-survey"),
                        QLatin1String(id), object);
}

Json placeholderAssignment()
{
    Json object;
    object["mediaId"] = "bench-start";
    object["name"] = "Bench start";
    object["filePath"] = "/media/start.png";
    object["mediaType"] = "image";
    object["contentType"] = "image/png";
    object["publishedRefId"] = "ref-start";
    return assignmentOf(QStringLiteral("assignment-start"), QStringLiteral("media"), QStringLiteral("bench-start"),
                        object);
}

// Where the pages put things at 1920 x 1080, from the same views in this process.
struct Layout {
    QPoint optionA;      // the middle of the first option button
    QPoint optionFill;   // inside it, where the accent fills when it is chosen
    QPoint pickNext;     // Next under the options
    QPoint keyM;         // the keyboard's "m"
    QPoint keyBack;      // its backspace
    QList<QPoint> glyph; // over the first letter of the text field
    QPoint textNext;     // Next under the keyboard
    QPoint face;         // the middle face
    QPoint faceInk;      // a pixel of that face that is not the background
};

void settle(ContentStage &stage, int ms)
{
    const double until = monotonicMs() + ms;
    while (monotonicMs() < until) {
        stage.grab();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

QPoint centreOf(QQuickItem *root, const QString &name)
{
    QQuickItem *found = findItem(root, name);
    return found ? sceneCentre(found) : QPoint();
}

std::optional<Layout> layOut()
{
    registerBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../stage/assets/fonts"));
    SurveyLook::installFontSubstitution();
    registerSurveyView();
    ContentStage stage(QSize(1920, 1080));
    ContentArgs args;
    args.objectType = QStringLiteral("plesko-survey");
    args.object = measuredSurvey();
    stage.slot()->show(QStringLiteral("bench-layout"), surveyContentView(), args);
    auto *view = qobject_cast<SurveyContentView *>(stage.slot()->currentController());
    SurveyWidgetState *flow = view ? view->state() : nullptr;
    if (!flow)
        return std::nullopt;
    QQuickItem *root = stage.window().contentItem();
    const auto page = [&](int number) {
        for (int i = 0; i < 200 && flow->currentPage() != number; ++i)
            settle(stage, 20);
        settle(stage, 600);
        return findItem(root, QStringLiteral("currentPage"));
    };
    Layout layout;
    QQuickItem *current = page(3);
    QQuickItem *option = current ? findItem(current, QStringLiteral("option_a")) : nullptr;
    if (!option)
        return std::nullopt;
    layout.optionA = sceneCentre(option);
    layout.optionFill = option->mapToScene(QPointF(30, option->height() / 2)).toPoint();
    layout.pickNext = centreOf(current, QStringLiteral("nextButton"));
    flow->goNext();
    current = page(4);
    QQuickItem *field = current ? findItem(current, QStringLiteral("answerField")) : nullptr;
    if (!field)
        return std::nullopt;
    layout.keyM = centreOf(current, QStringLiteral("key_3_7"));
    layout.keyBack = centreOf(current, QStringLiteral("key_3_8"));
    layout.textNext = centreOf(current, QStringLiteral("nextButton"));
    const double size = field->property("font").value<QFont>().pixelSize();
    // Rows through the middle of a first "m", which cross its stems; clear of the caret at the field's
    // start and of where it stands after the letter.
    for (double fy : {-0.05, 0.08, 0.2}) {
        for (int x = 3; x < 0.75 * size; ++x)
            layout.glyph << field->mapToScene(QPointF(x, field->height() / 2 + fy * size)).toPoint();
    }
    flow->goNext();
    current = page(5);
    QQuickItem *face = current ? findItem(current, QStringLiteral("face_fine")) : nullptr;
    if (!face)
        return std::nullopt;
    layout.face = sceneCentre(face);
    const QImage picture = stage.grab();
    layout.faceInk = layout.face;
    for (int dy = 0; dy < face->height() / 2; dy += 2) {
        const QPoint at = layout.face + QPoint(0, -dy);
        if (!colourNear(picture.pixel(at), kBackground, 40)) {
            layout.faceInk = at;
            break;
        }
    }
    if (layout.keyM.isNull() || layout.pickNext.isNull() || layout.textNext.isNull())
        return std::nullopt;
    return layout;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * double(values.size() - 1) + 0.5))];
}

int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Frame points: 0 a corner of the page, 1 the option's fill, 2 the face's ink, then the glyph's.
enum Point { corner = 0, fill = 1, faceInk = 2, glyph = 3 };

class Run {
public:
    Run(FakeManagementServer &server, const QString &frames, XServerClient &pointer)
        : m_server(server), m_reader(frames), m_pointer(pointer)
    {
    }

    const std::vector<PointFrame> &frames() { return m_reader.frames(); }
    // The first frame from `from` on that passes the check, waiting up to the time.
    std::optional<PointFrame> firstFrame(double from, const std::function<bool(const PointFrame &)> &check,
                                         int timeoutMs)
    {
        std::optional<PointFrame> found;
        waitUntil(
            [&] {
                for (const PointFrame &frame : frames()) {
                    if (frame.at >= from && frame.colours.size() > glyph && check(frame)) {
                        found = frame;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Waits until no frame has been drawn for 150 ms: every animation is over.
    void rest(int timeoutMs = 3000)
    {
        const double until = monotonicMs() + timeoutMs;
        while (monotonicMs() < until) {
            pause(50);
            const auto &all = frames();
            if (all.empty() || monotonicMs() - all.back().at > 150)
                return;
        }
    }
    double tap(QPoint at)
    {
        m_pointer.tapAt(at);
        return monotonicMs();
    }
    int submissions() const { return int(m_server.requests("POST", kSubmissions).size()); }

private:
    FakeManagementServer &m_server;
    PointReader m_reader;
    XServerClient &m_pointer;
};

bool glyphInk(const PointFrame &frame)
{
    for (size_t i = glyph; i < frame.colours.size(); ++i) {
        if (frame.colours[i].lightness() < 100)
            return true;
    }
    return false;
}

// Frames lost within the windows against the display's 60 Hz: gaps longer than one and a half
// refreshes, counted in refreshes; and the median gap inside the windows.
std::pair<int, double> droppedIn(const std::vector<double> &times,
                                 const std::vector<std::pair<double, double>> &windows)
{
    constexpr double kRefresh = 1000.0 / 60;
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i) {
        for (const auto &[from, to] : windows) {
            if (times[i - 1] >= from && times[i] <= to) {
                gaps.push_back(times[i] - times[i - 1]);
                break;
            }
        }
    }
    int dropped = 0;
    for (double gap : gaps) {
        if (gap > 1.5 * kRefresh)
            dropped += static_cast<int>(gap / kRefresh + 0.5) - 1;
    }
    return {dropped, percentile(gaps, 0.5)};
}

int bench(const QString &work, const QString &media)
{
    const int passes = passCount();
    say(QStringLiteral("== A touch survey at 1920 x 1080 tapped through the display's test pointer: arrival to the "
                       "first frame (target under 1 s), frames per second on an untouched page (target 0), tap to "
                       "frame for an option and a key (target worst under 100 ms), frames dropped in slides and the "
                       "idle popup (target 0), memory over %1 passes (target under 2 %); no peer draws these pages: "
                       "absolute figures")
            .arg(passes));
    const std::optional<Layout> layout = layOut();
    if (!layout) {
        say(QStringLiteral("bench: survey the pages could not be laid out in this process: no figures"));
        return 0;
    }
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no survey figures"));
        return 0;
    }
    XServerClient pointer(display.name());
    if (!pointer.isOpen()) {
        say(QStringLiteral("bench: survey the display has no test pointer (libXtst): no figures"));
        return 0;
    }
    auto server = pairedServer(media, placeholderAssignment());
    if (!server) {
        say(QStringLiteral("bench: survey the fake management server cannot listen: no figures"));
        return 0;
    }
    const QString fetchPath = QStringLiteral("/screen-assignments/screen/*/with-fallback");
    std::optional<double> arrivedAt;
    bool armed = false;
    QObject::connect(server.get(), &FakeManagementServer::requestAnswered, server.get(),
                     [&](const FakeRequest &request, int status) {
                         if (armed && !arrivedAt && status == 200 && fakehttp::pathMatches(fetchPath, request.path))
                             arrivedAt = monotonicMs();
                     });
    // The right-hand corner: a page sliding in from the right covers it first.
    QList<QPoint> points{QPoint(1896, 24), layout->optionFill, layout->faceInk};
    points << layout->glyph;
    const QString framesLog = work + QStringLiteral("/survey-frames.log");
    Installation player(work + QStringLiteral("/survey-player"), server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), framesLog},
                                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsText(points)}});
    if (!waitUntil([&] { return player.printed("bench: content-slot-ms=") || !player.running(); }, 60'000) ||
        !player.running()) {
        say(QStringLiteral("bench: survey the player never showed its first content: no figures"));
        tellTail(player.lastLog());
        return 0;
    }
    pause(3000);
    Run run(*server, framesLog, pointer);
    const auto onBackground = [](const PointFrame &f) { return distance(f.colours[corner], kBackground) < 12; };

    // Arrival to the first frame of the first page.
    server->setAssignment(kScreenId, surveyAssignment(measuredSurvey(), "SV-B"));
    armed = true;
    sendChange(*server);
    const std::optional<PointFrame> first = run.firstFrame(0, onBackground, 30'000);
    if (!first || !arrivedAt) {
        say(QStringLiteral("bench: survey %1: no figures")
                .arg(!arrivedAt ? QStringLiteral("the player never fetched the survey")
                                : QStringLiteral("the survey's first page never drew")));
        tellTail(player.lastLog());
        return 0;
    }
    say(QStringLiteral("survey: assignment's arrival to the first frame of the first page: %1 ms (target under 1000)")
            .arg(first->at - *arrivedAt, 0, 'f', 0));

    // The untouched page, from its first second for five.
    pause(std::max(0, int(first->at + 6000 - monotonicMs())));
    const double idleFps = run.frames().empty() ? 0 : [&] {
        int count = 0;
        for (const PointFrame &f : run.frames())
            count += f.at >= first->at + 1000 && f.at < first->at + 6000;
        return count / 5.0;
    }();
    say(QStringLiteral("survey: frames drawn per second on the untouched question page after its first second: %1 "
                       "(target 0)")
            .arg(idleFps, 0, 'f', 1));

    // Option taps: chosen, not chosen, in turn. The fill turns from near white to the blue accent over
    // 150 ms; the first frame on its way shows the tap, a pressed button's slight darkening does not.
    std::vector<double> optionDelays;
    const auto blueness = [](const PointFrame &f) { return f.colours[fill].blue() - f.colours[fill].red(); };
    for (int i = 0; i < kTaps; ++i) {
        const int resting = blueness(run.frames().back());
        const double at = run.tap(layout->optionA);
        const auto shown = run.firstFrame(
            at, [&](const PointFrame &f) { return std::abs(blueness(f) - resting) > 15; }, 2000);
        if (shown)
            optionDelays.push_back(std::max(0.0, shown->at - at));
        run.rest();
    }
    // The idle popup opens over the page, counts down ten seconds and lets the page return.
    const double idleFrom = monotonicMs();
    const auto dimmed = [&](const PointFrame &f) { return distance(f.colours[corner], kBackground) > 40; };
    const std::optional<PointFrame> popup = run.firstFrame(idleFrom, dimmed, (kIdleSeconds + 5) * 1000);
    std::optional<PointFrame> closed;
    if (popup)
        closed = run.firstFrame(popup->at, onBackground, 15'000);
    run.rest();

    // The popup sent the pass away and the question came back unanswered: Next wants an answer.
    run.tap(layout->optionA);
    run.rest();
    // Keys: "m", then backspace, in turn, on the text page.
    std::vector<double> slideStarts;
    slideStarts.push_back(run.tap(layout->pickNext));
    run.rest();
    std::vector<double> keyDelays;
    for (int i = 0; i < kTaps; ++i) {
        const bool letter = i % 2 == 0;
        const double at = run.tap(letter ? layout->keyM : layout->keyBack);
        const auto shown = run.firstFrame(
            at, [&](const PointFrame &f) { return glyphInk(f) == letter; }, 2000);
        if (shown)
            keyDelays.push_back(std::max(0.0, shown->at - at));
        run.rest();
    }
    // An answer again, for Next.
    run.tap(layout->keyM);
    run.rest();
    slideStarts.push_back(run.tap(layout->textNext));
    run.rest();
    // The face moves on by itself to the thank-you page.
    const int sent = run.submissions();
    const double faceAt = run.tap(layout->face);
    slideStarts.push_back(faceAt + SurveyWidgetState::kAutoAdvanceMs);
    // The pass is handed on as the page turns: from then on every animation's end is the page at rest.
    waitUntil([&] { return run.submissions() > sent; }, 5000);
    run.rest();

    // The slides: from the first frame after each start, for the slide's length.
    std::vector<double> times;
    for (const PointFrame &f : run.frames())
        times.push_back(f.at);
    std::vector<std::pair<double, double>> slideWindows;
    for (double start : slideStarts) {
        const auto next = std::find_if(times.begin(), times.end(), [&](double t) { return t >= start; });
        if (next != times.end())
            slideWindows.emplace_back(*next, *next + kSlideMs);
    }
    const auto [slideDropped, slideGap] = droppedIn(times, slideWindows);
    const auto report = [](const char *what, const std::vector<double> &delays) {
        say(QStringLiteral("survey: tap to the first frame showing it, %1: %2 taps shown of %3, median %4 ms, worst %5 "
                           "ms (target worst under 100)")
                .arg(QLatin1String(what))
                .arg(qulonglong(delays.size()))
                .arg(kTaps)
                .arg(percentile(delays, 0.5), 0, 'f', 1)
                .arg(delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()), 0, 'f', 1));
    };
    report("option button", optionDelays);
    report("keyboard key", keyDelays);
    say(QStringLiteral(
            "survey: frames dropped during %1 page slides: %2 (target 0, against 60 Hz; median frame gap %3 ms)")
            .arg(qulonglong(slideWindows.size()))
            .arg(slideDropped)
            .arg(slideGap, 0, 'f', 1));
    if (popup && closed) {
        // The fade-in animates every frame from the popup's first frame; then each second of the
        // countdown draws once, so a longer gap skipped a second.
        double opened = popup->at;
        for (const PointFrame &f : run.frames()) {
            if (f.at >= popup->at)
                break;
            if (distance(f.colours[corner], kBackground) <= 2)
                opened = f.at;
        }
        const auto [fadeDropped, fadeGap] = droppedIn(times, {{opened, opened + 250}});
        int missedSeconds = 0;
        for (size_t i = 1; i < times.size(); ++i) {
            if (times[i - 1] >= opened + 250 && times[i] <= closed->at && times[i] - times[i - 1] > 1150)
                missedSeconds += static_cast<int>((times[i] - times[i - 1]) / 1000);
        }
        say(QStringLiteral(
                "survey: idle popup open %1 ms: frames dropped in its fade-in %2 (target 0, against 60 Hz; median gap "
                "%3 ms), countdown seconds not drawn %4 (target 0)")
                .arg(closed->at - opened, 0, 'f', 0)
                .arg(fadeDropped)
                .arg(fadeGap, 0, 'f', 1)
                .arg(missedSeconds));
    } else {
        say(QStringLiteral("survey: the idle popup %1: no popup figures")
                .arg(popup ? QStringLiteral("never closed") : QStringLiteral("never opened")));
    }

    // Memory over passes of one tap each.
    server->setAssignment(kScreenId, surveyAssignment(passSurvey(), "SV-P"));
    sendChange(*server);
    const auto faceShown = [](const PointFrame &f) { return distance(f.colours[faceInk], kBackground) > 40; };
    pause(3000);
    run.rest();
    if (run.frames().empty() || !faceShown(run.frames().back())) {
        say(QStringLiteral("bench: survey the passes' survey never drew: no memory figures"));
        tellTail(player.lastLog());
        return 0;
    }
    int processes = 0;
    const double rssStart = treeRssMegabytes(player.pid(), &processes);
    int done = 0;
    int lostTaps = 0;
    for (int i = 0; i < passes && player.running() && lostTaps < 10; ++i) {
        const int before = run.submissions();
        run.tap(layout->face);
        if (!waitUntil([&] { return run.submissions() > before; }, 3000)) {
            // A tap that came too early: the next one tries again.
            ++lostTaps;
            --i;
            run.rest();
            continue;
        }
        // Through the thank-you page and back on the question, at rest.
        pause(100);
        run.rest();
        ++done;
    }
    const double rssEnd = treeRssMegabytes(player.pid(), &processes);
    const QString load = loadAverage(3);
    const bool survived = player.running();
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: survey THE PLAYER ENDED during the passes"));
        tellTail(player.lastLog());
        return 0;
    }
    say(QStringLiteral("survey: resident memory at the start %1 MB, after %2 passes %3 MB: %4 % (target under 2); "
                       "taps that started no pass %5; machine load %6")
            .arg(rssStart, 0, 'f', 1)
            .arg(done)
            .arg(rssEnd, 0, 'f', 1)
            .arg(rssStart > 0 ? (rssEnd - rssStart) / rssStart * 100 : 0.0, 0, 'f', 2)
            .arg(lostTaps)
            .arg(load));
    return 0;
}

bool makeMedia(const QString &media)
{
    return makePicture(media + QStringLiteral("/start.png"), QColor(40, 60, 90));
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb"), QStringLiteral("survey"), makeMedia, bench);
}
