// The kiosk's own file picker in the canvas, driven through the kiosk's content view against the fake kiosk
// server: a real folder of sub-folders and files, tapped by the rows' geometry.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "core/kioskdialogflag.h"
#include "kiosk/kioskstepmachine.h"
#include "kiosk/kioskvalidation.h"
#include "kioskscreens/kioskdesignview.h"
#include "kioskscreens/kioskfilepickerscreen.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/requireddatascreen.h"
#include "../kiosk/kioskworld.h"
#include "kioskviewstage.h"

PLAYER_IMPORT_QML_MODULE(Kioskscreens);

using namespace kioskscreens;
using kioskscreenstest::dq;
using Json = nlohmann::ordered_json;

namespace {

const QString kScreen = QStringLiteral("screen 1");

// One service whose one question is a file: PDF or JPG, at most 1000 bytes.
Json payload()
{
    return dq("{'kioskId': 'kiosk 7', 'branchId': 'b-1', 'companyId': 'company-1',"
              " 'customerTypes': [{'customerTypeId': 'ct-normal', 'isDefault': true}],"
              " 'services': [{'queueBranchServiceId': 's-1', 'displayOrder': 1,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Upload'}],"
              "   'serviceRequiredData': [{'serviceRequiredDataId': 'f-1', 'fieldType': 'FILE', 'isRequired': true,"
              "     'fieldName': {'en': 'Your document'},"
              "     'validations': [{'ruleCode': 'ALLOWED_EXTENSIONS', 'ruleValue': ['pdf', '.JPG']},"
              "                     {'ruleCode': 'MAX_FILE_SIZE', 'ruleValue': 1000,"
              "                      'validationMessage': {'en': 'Too big:'}}]}]}]}");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QRectF canvasRect(QQuickItem *item, QQuickItem *screen)
{
    return item->mapRectToItem(screen, QRectF(QPointF(0, 0), item->size()));
}

} // namespace

class TestKioskFilePicker : public QObject, kioskscreenstest::KioskViewStage {
    Q_OBJECT

    KioskWorld w;
    QTemporaryDir recordings;
    std::unique_ptr<QTemporaryDir> uploads;
    std::unique_ptr<QTemporaryDir> outside;

    QString upload(const QString &relative) const { return QDir(uploads->path()).filePath(relative); }
    KioskFilePickerScreen *picker() const { return qobject_cast<KioskFilePickerScreen *>(view->screen()); }

    void show(const QSize &size)
    {
        kiosk::QmsKioskWidgetState::Options o = w.stateOptions(
            kScreen, qEnvironmentVariable("PLAYER_SOURCE_DIR") + QStringLiteral("/assets"), recordings.path());
        o.uploadFolder = uploads->path();
        KioskViewStage::show(std::move(o), dq("{'design': {}}"), size);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Up to the file question in the language, then its file box tapped.
    [[nodiscard]] bool openPicker(const QSize &size = QSize(540, 960), const QString &language = QStringLiteral("en"))
    {
        show(size);
        if (QTest::currentTestFailed() || !w.pump([&] {
                return view->screen() && machine() && view->state()->feed() && view->state()->feed()->data();
            }))
            return false;
        machine()->afterLanguage(language);
        machine()->pickService(view->state()->feed()->data()->services.front());
        return w.pump([&] { return qobject_cast<RequiredDataScreen *>(view->screen()) != nullptr; }) &&
               tapNamed(QStringLiteral("file")) && picker() && machine()->picking();
    }

    void tapAt(QQuickItem *item, const QPointF &local)
    {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
    }
    // Taps the middle of the named item of the screen shown and waits for the next screen.
    [[nodiscard]] bool tapNamed(const QString &name)
    {
        QQuickItem *screen = view->screen();
        auto *item = screen ? screen->findChild<QQuickItem *>(name) : nullptr;
        if (!item) {
            qWarning() << "no item" << name;
            return false;
        }
        tapAt(item, QPointF(item->width() / 2, item->height() / 2));
        return w.pump([&] { return view->screen() != screen; });
    }
    [[nodiscard]] bool tapBack()
    {
        QQuickItem *screen = view->screen();
        KioskFrame *frame = picker()->frame();
        const QRectF row = frame->buttonRowRect();
        const double margin = picker()->context().margin();
        const bool rtl = picker()->context().rtl();
        tapAt(frame, QPointF(rtl ? frame->width() - margin - 30 : margin + 30, row.center().y()));
        return w.pump([&] { return view->screen() != screen; });
    }
    QStringList textsOf(QQuickItem *item) const
    {
        QStringList out;
        for (KTextItem *text : item->findChildren<KTextItem *>())
            out << text->text();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        kiosk::KioskAssets::resetForTests();
        QVERIFY(w.setUp());
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(payload()));
        uploads = std::make_unique<QTemporaryDir>();
        outside = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(upload("a-scan.pdf"), "abc"));
        QVERIFY(writeFile(upload("big.pdf"), QByteArray(1500, 'x')));
        QVERIFY(writeFile(upload("notes.txt"), "refused by its type"));
        QVERIFY(writeFile(upload("docs/inner.JPG"), "inner file"));
        QVERIFY(QDir().mkpath(upload("docs/deep")));
        QVERIFY(QDir().mkpath(upload("zeta")));
        // Links that lead out of the folder are never offered.
        QVERIFY(writeFile(QDir(outside->path()).filePath("secret.pdf"), "secret"));
        QVERIFY(QFile::link(outside->path(), upload("away")));
        QVERIFY(QFile::link(QDir(outside->path()).filePath("secret.pdf"), upload("secret.pdf")));
    }

    void cleanup()
    {
        reset();
        w.tearDown();
        outside.reset();
        uploads.reset();
    }

    // Folders first, files of the allowed types with their sizes, nothing from outside the folder; into a
    // folder, which offers the way up, and up again.
    void rowsAndFolders()
    {
        QVERIFY(openPicker());
        QCOMPARE(picker()->shownPaths(), QStringList({"docs", "zeta", "a-scan.pdf", "big.pdf"}));
        QVERIFY(!picker()->findChild<QQuickItem *>(QStringLiteral("parentFolder")));
        QVERIFY(textsOf(picker()).contains(QStringLiteral("Tap to choose a file")));
        QVERIFY(textsOf(picker()->findChild<QQuickItem *>(QStringLiteral("entry:big.pdf"))).contains("1.5 KB"));
        QVERIFY(textsOf(picker()->findChild<QQuickItem *>(QStringLiteral("entry:a-scan.pdf"))).contains("3 bytes"));
        // Rows stand one under the other in the order listed.
        double lastBottom = 0;
        for (const QString &path : picker()->shownPaths()) {
            const QRectF rect = canvasRect(picker()->findChild<QQuickItem *>("entry:" + path), picker());
            QVERIFY2(rect.top() >= lastBottom, qPrintable(path));
            lastBottom = rect.bottom();
        }

        QVERIFY(tapNamed(QStringLiteral("entry:docs")));
        QVERIFY(picker());
        QCOMPARE(picker()->shownPaths(), QStringList({"docs/deep", "docs/inner.JPG"}));
        QVERIFY(textsOf(picker()->findChild<QQuickItem *>(QStringLiteral("parentFolder"))).contains("Up one folder"));
        QVERIFY(tapNamed(QStringLiteral("entry:docs/deep")));
        QVERIFY(picker()->shownPaths().isEmpty());
        QVERIFY(textsOf(picker()->findChild<QQuickItem *>(QStringLiteral("pickerEmpty")))
                    .contains("Nothing here can be chosen"));
        QVERIFY(tapNamed(QStringLiteral("parentFolder")));
        QVERIFY(tapNamed(QStringLiteral("parentFolder")));
        QCOMPARE(picker()->shownPaths(), QStringList({"docs", "zeta", "a-scan.pdf", "big.pdf"}));
        QVERIFY(machine()->picking());
    }

    // A place that names a folder outside, or one gone since, lists nothing and still offers the way up.
    void outsideOrMissingFolderListsNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("above the folder") << "..";
        QTest::newRow("through a link out") << "away";
        QTest::newRow("gone") << "docs/none";
    }
    void outsideOrMissingFolderListsNothing()
    {
        QFETCH(QString, folder);
        FilePickerArgs args;
        args.picker = kiosk::KioskFilePicker(uploads->path());
        args.place.folder = folder;
        KioskFilePickerScreen screen(KioskCtx(KioskCtx::Inputs()), args);
        QVERIFY(screen.entries().empty());
        QVERIFY(screen.findChild<QQuickItem *>(QStringLiteral("pickerEmpty")));
        QVERIFY(screen.findChild<QQuickItem *>(QStringLiteral("parentFolder")));
    }

    // A file picked: the question is back with the file as its pending answer; opened again the picker starts at
    // the top; back leaves the answer as it was.
    void pickThenCancel()
    {
        QVERIFY(openPicker());
        QVERIFY(tapNamed(QStringLiteral("entry:docs")));
        QVERIFY(tapNamed(QStringLiteral("entry:docs/inner.JPG")));
        QVERIFY(qobject_cast<RequiredDataScreen *>(view->screen()));
        QVERIFY(!machine()->picking());
        const auto *file = std::get_if<kiosk::KioskFile>(&machine()->pendingAnswer());
        QVERIFY(file);
        QCOMPARE(file->fileName, QStringLiteral("inner.JPG"));
        QCOMPARE(file->bytes, QByteArray("inner file"));
        QVERIFY(!machine()->fieldError());
        QVERIFY(textsOf(view->screen()->findChild<QQuickItem *>(QStringLiteral("file"))).contains("inner.JPG"));

        QVERIFY(tapNamed(QStringLiteral("file")));
        QVERIFY(picker());
        QVERIFY(picker()->shownPaths().contains("a-scan.pdf"));
        QVERIFY(tapNamed(QStringLiteral("entry:zeta")));
        QVERIFY(tapBack());
        QVERIFY(qobject_cast<RequiredDataScreen *>(view->screen()));
        QVERIFY(!machine()->picking());
        file = std::get_if<kiosk::KioskFile>(&machine()->pendingAnswer());
        QVERIFY(file && file->fileName == QStringLiteral("inner.JPG"));
        // The flag that keeps the command socket open goes two seconds after the picker closed.
        QVERIFY(kioskNativeDialogOpen());
        w.advance(kiosk::QmsKioskWidgetState::kDialogReleaseMs + 20);
        QVERIFY(!kioskNativeDialogOpen());
    }

    // A file over the question's size limit is refused in the picker with the question's message, unread.
    void aFileTooBigShowsItsError()
    {
        QVERIFY(openPicker());
        QVERIFY(tapNamed(QStringLiteral("entry:big.pdf")));
        QVERIFY(picker());
        QVERIFY(machine()->picking());
        QVERIFY(std::holds_alternative<std::monostate>(machine()->pendingAnswer()));
        const QString expected = kiosk::fileSizeError(machine()->fields().front(), 1000, "en", "en");
        QCOMPARE(expected, QStringLiteral("Too big: 1000 bytes"));
        QCOMPARE(textsOf(picker()->findChild<QQuickItem *>(QStringLiteral("pickerError"))), QStringList({expected}));
        // Another file still goes through.
        QVERIFY(tapNamed(QStringLiteral("entry:a-scan.pdf")));
        QVERIFY(qobject_cast<RequiredDataScreen *>(view->screen()));
        QVERIFY(std::holds_alternative<kiosk::KioskFile>(machine()->pendingAnswer()));
    }

    void manyFilesPage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("portrait") << QSize(540, 960);
        QTest::newRow("landscape") << QSize(960, 540);
    }
    // Sixty files come in pages that fit the canvas (unshrunk in portrait), rows never overlapping each other,
    // the page controls or the foot; paging forward reaches every file once, in order.
    void manyFilesPage()
    {
        QFETCH(QSize, size);
        QStringList all;
        for (int i = 0; i < 60; ++i) {
            all << QStringLiteral("many/f%1.pdf").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(writeFile(upload(all.back()), i == 30 ? QByteArray(1500, 'x') : QByteArray("x")));
        }
        QVERIFY(openPicker(size));
        QVERIFY(tapNamed(QStringLiteral("entry:many")));
        QVERIFY(picker()->pageCount() > 1);
        QVERIFY2(picker()->rowsPerPage() >= 3, qPrintable(QString::number(picker()->rowsPerPage())));
        QStringList seen;
        for (int page = 0; page < picker()->pageCount(); ++page) {
            KioskFilePickerScreen *screen = picker();
            QCOMPARE(screen->page(), page);
            QVERIFY2(screen->listScale() >= (size.width() > size.height() ? 0.7 : 0.999),
                     qPrintable(QString::number(screen->listScale())));
            const double foot = screen->frame()->buttonRowRect().top();
            QList<QRectF> rects;
            QStringList names({"parentFolder", "pageControls"});
            for (const QString &path : screen->shownPaths())
                names << "entry:" + path;
            for (const QString &name : names) {
                auto *item = screen->findChild<QQuickItem *>(name);
                QVERIFY2(item, qPrintable(name));
                const QRectF rect = canvasRect(item, screen);
                QVERIFY2(rect.bottom() <= foot && rect.top() >= 0, qPrintable(name));
                for (const QRectF &other : rects)
                    QVERIFY2(!rect.intersects(other), qPrintable(name));
                rects << rect;
            }
            seen << screen->shownPaths();
            // Refused on its page, the file too big stays in view with its message.
            if (screen->shownPaths().contains("many/f030.pdf")) {
                QVERIFY(tapNamed(QStringLiteral("entry:many/f030.pdf")));
                QCOMPARE(picker()->shownPaths(), screen->shownPaths());
                QVERIFY(picker()->findChild<QQuickItem *>(QStringLiteral("pickerError")));
                screen = picker();
            }
            if (page + 1 < screen->pageCount())
                QVERIFY(tapNamed(QStringLiteral("nextPage")));
        }
        QCOMPARE(seen, all);
        // The last page's next control does nothing; the previous one goes back.
        KioskFilePickerScreen *last = picker();
        auto *next = last->findChild<QQuickItem *>(QStringLiteral("nextPage"));
        tapAt(next, QPointF(next->width() / 2, next->height() / 2));
        w.pump([] { return false; }, 10, 50);
        QCOMPARE(picker(), last);
        QVERIFY(tapNamed(QStringLiteral("previousPage")));
        QCOMPARE(picker()->page(), last->pageCount() - 2);
    }

    // In Arabic the rows, the way up and the page controls mirror; texts in the language.
    void arabicMirrors()
    {
        for (int i = 0; i < 40; ++i)
            QVERIFY(writeFile(upload(QStringLiteral("docs/f%1.pdf").arg(i, 2, 10, QLatin1Char('0'))), "x"));
        QVERIFY(openPicker(QSize(540, 960), QStringLiteral("ar")));
        QVERIFY(textsOf(picker()).contains(QStringLiteral("اضغط لاختيار ملف")));
        QVERIFY(tapNamed(QStringLiteral("entry:docs")));
        auto *up = picker()->findChild<QQuickItem *>(QStringLiteral("parentFolder"));
        QVERIFY(textsOf(up).contains(QStringLiteral("إلى المجلد الأعلى")));
        for (const QString &name : {QStringLiteral("parentFolder"), QStringLiteral("entry:docs/deep")}) {
            auto *row = picker()->findChild<QQuickItem *>(name);
            auto *icon = row->findChild<KIconItem *>();
            auto *text = row->findChild<KTextItem *>();
            QVERIFY2(icon && text, qPrintable(name));
            QVERIFY2(icon->x() > row->width() / 2 && icon->x() > text->x() + text->width() - 1, qPrintable(name));
        }
        // A name written left to right still stands by its icon, at the row's right side.
        auto *deep = picker()->findChild<QQuickItem *>(QStringLiteral("entry:docs/deep"));
        const QRect row = deep->mapRectToScene(QRectF(QPointF(0, 0), deep->size())).toRect();
        const QImage shot = window->grabWindow();
        auto inkBetween = [&](double from, double to) {
            int n = 0;
            for (int x = row.left() + int(from * row.width()); x < row.left() + int(to * row.width()); ++x)
                for (int y = row.top() + row.height() / 4; y < row.bottom() - row.height() / 4; ++y)
                    n += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
            return n;
        };
        QCOMPARE(inkBetween(0.05, 0.5), 0);
        QVERIFY(inkBetween(0.5, 0.85) > 20);
        const QRectF previous = canvasRect(picker()->findChild<QQuickItem *>(QStringLiteral("previousPage")), picker());
        const QRectF next = canvasRect(picker()->findChild<QQuickItem *>(QStringLiteral("nextPage")), picker());
        QVERIFY(previous.left() > next.right());
        QVERIFY(tapBack());
        QVERIFY(qobject_cast<RequiredDataScreen *>(view->screen()));
    }

    // Left open until the kiosk's idle time restarts it, the picker closes and frees the dialog flag; the next
    // visitor's question shows its file box, not the picker.
    void idleRestartClosesThePicker()
    {
        QVERIFY(openPicker());
        view->touch();
        QVERIFY(w.pump([&] { return machine()->step() == machine()->firstStep(); }, 500, 20000));
        QVERIFY(w.pump([&] { return !machine()->picking(); }));
        w.advance(kiosk::QmsKioskWidgetState::kDialogReleaseMs + 20);
        QVERIFY(!kioskNativeDialogOpen());
        machine()->afterLanguage(QStringLiteral("en"));
        machine()->pickService(view->state()->feed()->data()->services.front());
        QVERIFY(w.pump([&] { return qobject_cast<RequiredDataScreen *>(view->screen()) != nullptr; }));
    }
};

QTEST_MAIN(TestKioskFilePicker)
#include "tst_kioskfilepicker.moc"
