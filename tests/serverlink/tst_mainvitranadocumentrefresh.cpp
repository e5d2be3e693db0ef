// The main screen's document pages: resolved once per list, and again when the media cache finishes a
// file whose name occurs in the list.

#include <QtTest>

#include "base/qmlmodule.h"
#include "base/uncaughterrors.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"
#include "render/contentview.h"

PLAYER_IMPORT_QML_MODULE(Render);

using namespace mainvitranatest;

// Stands for the media view: asks the screen for the document's pages at every build.
class PagesProbe : public ContentPlaceholder {
public:
    explicit PagesProbe(const ContentArgs &args) : ContentPlaceholder(args) { ask(args); }
    void ask(const ContentArgs &args)
    {
        ++asks;
        const QPointer<PagesProbe> self(this);
        UncaughtErrors::runDetached([](QPointer<PagesProbe> probe, ContentArgs args) -> QCoro::Task<> {
            const QStringList pages = co_await args.environment->resolvePdfPageUrls(args.object);
            if (probe) {
                probe->pages = pages;
                ++probe->answers;
            }
        }(self, args));
    }
    int asks = 0;
    int answers = 0;
    QStringList pages;

    static void install()
    {
        ContentViewRegistry::instance().registerView(
            QStringLiteral("media"),
            {ContentPlaceholder::component(),
             [](const ContentArgs &args) { return new PagesProbe(args); },
             [](QObject *probe, const ContentArgs &args) { static_cast<PagesProbe *>(probe)->ask(args); },
             {}});
    }
};

class TestMainVitranaDocumentRefresh : public QObject {
    Q_OBJECT

    ScreenWorld w;

    PagesProbe *probe() const
    {
        return w.stage ? dynamic_cast<PagesProbe *>(w.stage->slot()->currentController()) : nullptr;
    }
    int resolutions() const { return int(w.logText().count(QStringLiteral("🎯 FINAL RESOLVED PATHS COUNT: "))); }

private Q_SLOTS:
    void init()
    {
        PagesProbe::install();
        w.showsContent = true;
        QVERIFY(w.setUp());
    }

    void cleanup() { w.tearDown(); }

    void downloadOfAPageResolvesThePagesAgain()
    {
        w.pairAtTheServer();
        // The pages are not served: no download of them finishes by itself.
        Json body = mediaAssignment(QStringLiteral("/media/doc.pdf"), QStringLiteral("ref-d"));
        body["assignedObject"]["contentType"] = "application/pdf";
        body["assignedObject"]["mediaType"] = "application/pdf";
        body["assignedObject"]["pdfPageImagePaths"] = Json::array({"/media/doc/p1.png", "/media/doc/p2.png"});
        w.server->setAssignment(QStringLiteral("SCR-1"), body);
        QVERIFY(w.startAndFinishRoad());
        bool refreshed = false;
        [](MainVitrana *screen, bool &done) -> QCoro::Task<> {
            co_await screen->refreshContent();
            done = true;
        }(w.screen.get(), refreshed);
        QVERIFY(w.pumpUntil([&] { return refreshed && probe() && probe()->answers >= 1; }));
        QCOMPARE(probe()->pages.size(), 2);
        w.settle();
        const int before = resolutions();
        const int asks = probe()->asks;
        QVERIFY(before >= 1);

        // A file no list names: nothing happens.
        w.cache->announceDownloadCompleted(QStringLiteral("other.png"));
        w.settle();
        QCOMPARE(probe()->asks, asks);
        QCOMPARE(resolutions(), before);

        // A name that occurs inside a page path, even mid-segment ("p1.png" holds "1.png"): the list is
        // dropped, the view is built again and its pages resolved afresh.
        w.cache->announceDownloadCompleted(QStringLiteral("1.png"));
        QVERIFY(w.pumpUntil([&] { return probe() && probe()->asks > asks && resolutions() == before + 1; }));
        QCOMPARE(probe()->pages.size(), 2);
    }
};

QTEST_MAIN(TestMainVitranaDocumentRefresh)
#include "tst_mainvitranadocumentrefresh.moc"
