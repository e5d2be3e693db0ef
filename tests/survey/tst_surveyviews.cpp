// The survey's answer views and chrome on a real display (PLAYER_TEST_XVFB): the keyboards typing by
// touch at the field's selection in English and Arabic, option buttons with their limit, the keypad's
// range message, stars and faces, and the glyphs and backgrounds read back by pixels.
#include <QtTest>

#include <QFontInfo>
#include <QInputMethod>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "core/fontservice.h"
#include "fakes/testsupport.h"
#include "render/screenbuilder.h"
#include "survey/viewsglyphs.h"
#include "survey/viewslook.h"

PLAYER_IMPORT_QML_MODULE(Survey);

namespace {

const QColor kAmber(0xFF, 0xC1, 0x07);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kAccent(0x21, 0x96, 0xF3);

} // namespace

class TestSurveyViews : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    std::unique_ptr<QPointingDevice> m_touch;

    // Shows one scene: `body` inside a white 1200 by 900 page that imports the survey's views.
    bool show(const QByteArray &body)
    {
        m_root.reset();
        QQmlComponent component(&m_engine);
        component.setData(
            "import QtQuick\nimport Vitrana.Survey\nRectangle { width: 1200; height: 900; color: \"white\"\n" + body +
                "\n}",
            QUrl(QStringLiteral("qrc:/tst_surveyviews.qml")));
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        m_root->setParentItem(m_window->contentItem());
        // A frame lays the scene out before the first tap is aimed.
        m_window->grabWindow();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    QQuickItem *item(const QString &name) const { return findItem(m_root.get(), name); }

    // A finger's tap on the item's middle.
    void touch(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        touchTap(m_window.get(), m_touch.get(), sceneCentre(target));
    }

    // A mouse click on the item's middle.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, sceneCentre(target));
        QCoreApplication::processEvents();
    }

    QString rootText(const char *name) const { return m_root->property(name).toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_touch.reset(QTest::createTouchDevice());
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        SurveyLook::installFontSubstitution();
        ScreenBuilder::setAssetsRootForTests(qEnvironmentVariable("PLAYER_STAGE_DIR"));
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1200, 900);
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup() { m_root.reset(); }

    void arabicFamilyDrawsInTheShippedFont()
    {
        QFont font(SurveyLook::fontFamily(u"ar"_qs));
        QCOMPARE(QFontInfo(font).family(), u"Noto Sans Arabic"_qs);
        QCOMPARE(QFontInfo(QFont(SurveyLook::fontFamily(u"en"_qs))).family(), u"Inter"_qs);
    }

    void englishKeyboardTypesAtTheSelection()
    {
        QVERIFY(show("property string entered\n"
                     "QtObject { id: answer; objectName: \"answer\"; property string text }\n"
                     "SurveyTextBox { objectName: \"box\"; width: 900; controller: answer; label: \"Your answer\"; "
                     "maxLength: 10\n"
                     "onEnter: parent.entered = answer.text }\n"
                     "\n"));
        QObject *answer = m_root->findChild<QObject *>(u"answer"_qs);
        QQuickItem *field = item(u"answerField"_qs);
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        // The field never asks the platform for a keyboard or an input method.
        QVERIFY(!field->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
        QVERIFY(!QGuiApplication::inputMethod()->isVisible());

        // Row 1 is q w e …: "w", "e" typed at the end.
        touch(u"key_1_1"_qs);
        touch(u"key_1_2"_qs);
        QCOMPARE(answer->property("text").toString(), u"we"_qs);
        // Shift lasts one key and shows upper case while it waits.
        touch(u"key_3_0"_qs);
        QCOMPARE(findItem(item(u"key_1_0"_qs), u"keyLabel"_qs)->property("text").toString(), u"Q"_qs);
        touch(u"key_1_0"_qs);
        touch(u"key_1_0"_qs);
        QCOMPARE(answer->property("text").toString(), u"weQq"_qs);
        // At the caret, and over a selection.
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, 1), Q_ARG(int, 1));
        touch(u"key_4_0"_qs); // ","
        QCOMPARE(answer->property("text").toString(), u"w,eQq"_qs);
        QCOMPARE(field->property("cursorPosition").toInt(), 2);
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 5));
        touch(u"key_2_0"_qs); // "a"
        QCOMPARE(answer->property("text").toString(), u"a"_qs);
        // Backspace before the caret; the field kept its focus through every tap.
        touch(u"key_3_8"_qs);
        QCOMPARE(answer->property("text").toString(), QString());
        QVERIFY(field->hasFocus());

        // The limit: ten code units, then keys change nothing and a pending shift stays on.
        for (int i = 0; i < 12; ++i)
            touch(u"key_0_"_qs + QString::number(i % 10));
        QCOMPARE(answer->property("text").toString(), u"1234567890"_qs);
        touch(u"key_3_0"_qs);
        touch(u"key_2_1"_qs);
        QCOMPARE(answer->property("text").toString(), u"1234567890"_qs);
        QObject *keys = item(u"box"_qs)->property("keyboard").value<QObject *>();
        QVERIFY(keys->property("keyboard").value<QObject *>()->property("shift").toBool());
        QCOMPARE(item(u"counter"_qs)->property("text").toString(), u"10/10"_qs);
        // The counter counts what a reader sees: one face of two code units is one.
        field->setProperty("text", QString::fromUtf8("\xF0\x9F\x98\x80") + u"ab"_qs);
        QCOMPARE(item(u"counter"_qs)->property("text").toString(), u"3/10"_qs);
        // Enter hands the text on and leaves it as it is.
        touch(u"key_4_4"_qs);
        QCOMPARE(rootText("entered"), QString::fromUtf8("\xF0\x9F\x98\x80") + u"ab"_qs);
    }

    void multilineFieldKeepsItsLimit()
    {
        QVERIFY(show("QtObject { id: answer; objectName: \"answer\"; property string text }\n"
                     "SurveyTextBox { width: 900; controller: answer; multiline: true; maxLength: 5 }\n"));
        QObject *answer = m_root->findChild<QObject *>(u"answer"_qs);
        QQuickItem *field = item(u"answerField"_qs);
        QTRY_VERIFY(field->hasFocus());
        // Keys from a physical keyboard: a new line is typed, and nothing past the limit.
        for (const char key : {'a', 'b'})
            QTest::keyClick(m_window.get(), key);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        for (const char key : {'c', 'd', 'e', 'f'})
            QTest::keyClick(m_window.get(), key);
        QCOMPARE(answer->property("text").toString(), u"ab\ncd"_qs);
        touch(u"key_1_0"_qs);
        QCOMPARE(answer->property("text").toString(), u"ab\ncd"_qs);
    }

    void arabicKeyboardStaysLeftToRight()
    {
        QVERIFY(
            show("QtObject { id: answer; objectName: \"answer\"; property string text: \"123456789\" }\n"
                 "Item { anchors.fill: parent; LayoutMirroring.enabled: true; LayoutMirroring.childrenInherit: true\n"
                 "SurveyTextBox { width: 900; controller: answer; languageCode: \"ar\"; maxLength: 10 } }\n"
                 "\n"));
        QObject *answer = m_root->findChild<QObject *>(u"answer"_qs);
        const auto label = [&](const QString &key) {
            return findItem(item(key), u"keyLabel"_qs)->property("text").toString();
        };
        QCOMPARE(label(u"key_0_0"_qs), u"١"_qs);
        QCOMPARE(label(u"key_4_1"_qs), u"مسافة"_qs);
        QCOMPARE(label(u"key_4_4"_qs), u"إدخال"_qs);
        // Laid out left to right under a mirrored page: the first key is the leftmost.
        QVERIFY(sceneCentre(item(u"key_0_0"_qs)).x() < sceneCentre(item(u"key_0_9"_qs)).x());
        QVERIFY(sceneCentre(item(u"key_3_0"_qs)).x() < sceneCentre(item(u"key_3_11"_qs)).x());
        QTRY_VERIFY(item(u"answerField"_qs)->hasFocus());
        // One unit of room left: the two-letter key gives only its first letter.
        touch(u"key_3_5"_qs);
        QCOMPARE(answer->property("text").toString(), u"123456789ل"_qs);
        touch(u"key_3_11"_qs);
        touch(u"key_0_0"_qs);
        QCOMPARE(answer->property("text").toString(), u"123456789١"_qs);
    }

    void optionButtonsKeepTheirLimit()
    {
        QVERIFY(show("property var chosen: []\n"
                     "property int reports: 0\n"
                     "OptionButtonsView { objectName: \"view\"; width: 576; single: false; maxSelections: 3\n"
                     "options: [{optionValue: \"a\", label: \"A\"}, {optionValue: \"b\", label: \"B\"}, {optionValue: "
                     "\"c\", label: \"C\"},\n"
                     "{optionValue: \"d\", label: \"D\"}, {optionValue: \"x\", label: \"X\", isActive: false}]\n"
                     "selectedValues: parent.chosen\n"
                     "onChanged: values => { parent.chosen = values; parent.reports++ } }\n"
                     "\n"));
        QVERIFY(!item(u"option_x"_qs));
        click(u"option_c"_qs);
        click(u"option_a"_qs);
        click(u"option_b"_qs);
        QCOMPARE(m_root->property("chosen").toStringList(), (QStringList{"c", "a", "b"}));
        // The fourth is dimmed and its tap reports nothing.
        QTRY_COMPARE(item(u"option_d"_qs)->opacity(), 0.4);
        click(u"option_d"_qs);
        QCOMPARE(m_root->property("reports").toInt(), 3);
        // A chosen one can still go, and then all are available again.
        click(u"option_a"_qs);
        QCOMPARE(m_root->property("chosen").toStringList(), (QStringList{"c", "b"}));
        QTRY_COMPARE(item(u"option_d"_qs)->opacity(), 1.0);
        click(u"option_d"_qs);
        QCOMPARE(m_root->property("chosen").toStringList(), (QStringList{"c", "b", "d"}));
        // Chosen options are filled with the accent and checked.
        const QImage image = m_window->grabWindow();
        QQuickItem *chosen = item(u"option_c"_qs);
        QVERIFY(colourNear(image.pixel(chosen->mapToScene(QPointF(30, chosen->height() / 2)).toPoint()), kAccent, 30));
        QVERIFY(findItem(chosen, u"checkIndicator"_qs)->property("checked").toBool());
    }

    void singleChoiceReportsOnlyTheTappedOption()
    {
        QVERIFY(show("property var chosen: [\"a\"]\n"
                     "OptionButtonsView { width: 576; single: true\n"
                     "options: [{optionValue: \"a\", label: \"A\"}, {optionValue: \"b\", label: \"B\"}]\n"
                     "selectedValues: parent.chosen\n"
                     "onChanged: values => parent.chosen = values }\n"
                     "\n"));
        QVERIFY(!findItem(item(u"option_a"_qs), u"checkIndicator"_qs)->isVisible());
        click(u"option_b"_qs);
        QCOMPARE(m_root->property("chosen").toStringList(), QStringList{"b"});
    }

    void keypadNamesItsRange()
    {
        QVERIFY(show(
            "property var reports: []\n"
            "NumericKeypadInput { objectName: \"input\"; width: 672; min: 10; max: 100\n"
            "onAnswered: value => parent.reports = parent.reports.concat([value === undefined ? \"none\" : value]) }\n"
            "\n"));
        const auto reports = [&] {
            QStringList texts;
            for (const QVariant &v : m_root->property("reports").toList())
                texts << v.toString();
            return texts;
        };
        QQuickItem *error = item(u"errorText"_qs);
        QVERIFY(!error->isVisible());
        QCOMPARE(item(u"rangeText"_qs)->property("text").toString(), u"10 - 100"_qs);
        touch(u"digit_5"_qs);
        QVERIFY(reports().isEmpty());
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), u"Enter a value between 10 and 100"_qs);
        touch(u"digit_0"_qs);
        QCOMPARE(reports(), (QStringList{"50", "50"}));
        QVERIFY(!error->isVisible());
        touch(u"digit_backspace"_qs);
        QCOMPARE(reports(), (QStringList{"50", "50", "none"}));
        QVERIFY(error->isVisible());
        touch(u"digit_backspace"_qs);
        QCOMPARE(item(u"numberField"_qs)->property("text").toString(), QString());
        QCOMPARE(reports().size(), 3);
        QVERIFY(error->isVisible());
        // Nothing left to delete: nothing happens.
        touch(u"digit_backspace"_qs);
        QCOMPARE(reports().size(), 3);
        // The border turns red with the message.
        QQuickItem *frame = item(u"numberFrame"_qs);
        const QPoint border = frame->mapToScene(QPointF(frame->width() / 2, 1)).toPoint();
        QTRY_VERIFY(colourNear(m_window->grabWindow().pixel(border), QColor(0xF4, 0x43, 0x36), 40));
    }

    void keypadStartsFromTheStoredAnswer()
    {
        QVERIFY(show("NumericTapView { width: 800; min: 0; max: 50; value: 7 }\n"
                     "\n"));
        QCOMPARE(item(u"numberField"_qs)->property("text").toString(), u"7"_qs);
        QVERIFY(!item(u"errorText"_qs)->isVisible());
    }

    void numberedButtonsReportTheirValue()
    {
        QVERIFY(show("property var chosen\n"
                     "NumericTapView { width: 1100; min: 1; max: 5; value: parent.chosen; onChanged: value => "
                     "parent.chosen = value\n"
                     "options: [{optionValue: \"1\", label: \"Poor\"}] }\n"
                     "\n"));
        QVERIFY(!item(u"numberField"_qs));
        QVERIFY(item(u"number_1"_qs) && item(u"number_5"_qs) && !item(u"number_6"_qs));
        click(u"number_4"_qs);
        QCOMPARE(m_root->property("chosen").toInt(), 4);
        QTRY_COMPARE(item(u"number_4"_qs)->scale(), 1.14);
    }

    void starsFillUpToTheAnswer()
    {
        QVERIFY(show("property var rating\n"
                     "StarRatingView { objectName: \"stars\"; width: 900; preferredSize: 80; value: parent.rating\n"
                     "onChanged: value => parent.rating = value }\n"
                     "StarRatingView { objectName: \"none\"; y: 400; width: 900; min: 5; max: 1 }\n"
                     "\n"));
        QVERIFY(findItem(item(u"stars"_qs), u"star_5"_qs));
        QVERIFY(!findItem(item(u"stars"_qs), u"star_6"_qs));
        QCOMPARE(item(u"none"_qs)->implicitWidth(), 0.);
        QVERIFY(!findItem(item(u"none"_qs), u"star_1"_qs) && !findItem(item(u"none"_qs), u"star_5"_qs));
        touch(u"star_3"_qs);
        QCOMPARE(m_root->property("rating").toInt(), 3);
        QTRY_COMPARE(item(u"star_3"_qs)->property("glyph").toString(), u"star"_qs);
        const QImage image = m_window->grabWindow();
        for (int value = 1; value <= 5; ++value) {
            QQuickItem *star = item(u"star_"_qs + QString::number(value));
            // The star's centre sits at 0.53 of its height: filled up to the answer, hollow after it.
            const QPoint middle = star->mapToScene(QPointF(star->width() / 2, 0.53 * star->height())).toPoint();
            QVERIFY2(colourNear(image.pixel(middle), value <= 3 ? kAmber : kWhite, 30),
                     qPrintable(QString::number(value)));
            const QPoint tip =
                star->mapToScene(QPointF(star->width() / 2, 0.53 * star->height() - 0.43 * star->width())).toPoint();
            QVERIFY(colourNear(image.pixel(tip), kAmber, 90));
        }
    }

    void facesShowTheChosenOne()
    {
        QVERIFY(
            show("property string chosen\n"
                 "EmojiOptionsView { objectName: \"faces\"; width: 1000; emojiSize: 120; selectedValue: parent.chosen\n"
                 "onSelected: value => parent.chosen = value\n"
                 "options: [1, 2, 3, 4, 5].map(s => ({optionValue: \"v\" + s, label: \"L\" + s, score: s})) }\n"
                 "\n"));
        QTRY_VERIFY(findItem(item(u"face_v4"_qs), u"faceStandIn"_qs) &&
                    !findItem(item(u"face_v4"_qs), u"faceStandIn"_qs)->isVisible());
        touch(u"face_v4"_qs);
        QCOMPARE(rootText("chosen"), u"v4"_qs);
        QTRY_COMPARE(item(u"face_v1"_qs)->opacity(), 0.4);
        QCOMPARE(item(u"face_v4"_qs)->opacity(), 1.0);
        // Each face is its own picture: green when very happy, red when very sad, the happy one chosen.
        QTRY_VERIFY(findItem(item(u"face_v4"_qs), u"faceStandIn"_qs));
        QTest::qWait(0);
        const auto middle = [&](const QString &name) { return m_window->grabWindow().pixel(sceneCentre(item(name))); };
        QTRY_VERIFY(colourNear(middle(u"face_v4"_qs), QColor(0x8B, 0xC3, 0x4A), 30));
        QTRY_VERIFY(!colourNear(middle(u"face_v1"_qs), kWhite, 20));
        // A chosen face stands on a tinted circle: its cell's corner region is tinted, another's is not.
        const QImage image = m_window->grabWindow();
        QQuickItem *cell = item(u"face_v4"_qs);
        const QPoint rim = cell->mapToScene(QPointF(cell->width() / 2, 3)).toPoint();
        QVERIFY(!colourNear(image.pixel(rim), kWhite, 10));
        QQuickItem *other = item(u"face_v2"_qs);
        QVERIFY(colourNear(image.pixel(other->mapToScene(QPointF(other->width() / 2, 3)).toPoint()), kWhite, 10));
    }

    void aMissingFaceShowsItsStandIn()
    {
        QTemporaryDir empty;
        ScreenBuilder::setAssetsRootForTests(empty.path());
        QVERIFY(show("EmojiOptionsView { width: 600; emojiSize: 100\n"
                     "options: [{optionValue: \"a\", label: \"Good\", score: 5, emoji: \"1F600\"},\n"
                     "{optionValue: \"b\", label: \"Bad\", score: 1, emoji: \"zz\"}] }\n"
                     "\n"));
        ScreenBuilder::setAssetsRootForTests(qEnvironmentVariable("PLAYER_STAGE_DIR"));
        QCOMPARE(findItem(item(u"face_a"_qs), u"faceStandIn"_qs)->property("text").toString(),
                 QString::fromUtf8("\xF0\x9F\x98\x80"));
        QCOMPARE(findItem(item(u"face_b"_qs), u"faceStandIn"_qs)->property("text").toString(), u"Bad"_qs);
        QVERIFY(findItem(item(u"face_b"_qs), u"faceStandIn"_qs)->isVisible());
    }

    void glyphPixels()
    {
        QVERIFY(show("SurveyIcon { objectName: \"star\"; x: 0; y: 0; width: 96; height: 96; glyph: \"star\"; color: "
                     "\"black\" }\n"
                     "SurveyIcon { objectName: \"outline\"; x: 100; y: 0; width: 96; height: 96; glyph: "
                     "\"starOutline\"; color: \"black\" }\n"
                     "SurveyIcon { objectName: \"check\"; x: 200; y: 0; width: 96; height: 96; glyph: \"check\"; "
                     "color: \"black\" }\n"
                     "SurveyIcon { objectName: \"wide\"; x: 300; y: 0; width: 192; height: 96; glyph: \"backspace\"; "
                     "color: \"black\" }\n"
                     "SurveyIcon { objectName: \"chevron\"; x: 500; y: 0; width: 96; height: 96; glyph: "
                     "\"chevronLeft\"; color: \"black\" }\n"
                     "\n"));
        const QImage image = m_window->grabWindow();
        const auto at = [&](int x, int y) { return image.pixel(x, y); };
        const QColor black(0, 0, 0);
        // u = 4. The filled star is solid at its centre (48, 0.53 × 96); the outline is hollow there but
        // drawn on the top point's edge.
        QVERIFY(colourNear(at(48, 51), black, 30));
        QVERIFY(colourNear(at(148, 51), kWhite, 10));
        QVERIFY(colourNear(at(148, int(0.53 * 96 - 0.45 * 96) + 3), black, 120));
        // The check's corner at (9.5, 17) × 4, stroked 2.6 × 4 wide.
        QVERIFY(colourNear(at(200 + 38, 68), black, 30));
        QVERIFY(colourNear(at(200 + 38, 68 - 18), kWhite, 30));
        // In a 192 by 96 area the glyph fills the left square: the cross's middle at (14, 12) × 4, nothing
        // in the right half.
        QVERIFY(colourNear(at(300 + 56, 48), black, 30));
        for (int x = 300 + 100; x < 300 + 192; x += 8)
            QVERIFY(colourNear(at(x, 48), kWhite, 5));
        // The left chevron's point at (8.5, 12) × 4.
        QVERIFY(colourNear(at(500 + 35, 48), black, 40));
        QVERIFY(colourNear(at(500 + 60, 48), kWhite, 10));

        // The same glyph and colour again draw nothing new; a new colour alone repaints.
        auto *star = qobject_cast<SurveyIcon *>(item(u"star"_qs));
        const int painted = star->paintCount();
        star->setColor(Qt::black);
        star->setGlyph(u"star"_qs);
        m_window->grabWindow();
        QCOMPARE(star->paintCount(), painted);
        star->setColor(Qt::red);
        m_window->grabWindow();
        QCOMPARE(star->paintCount(), painted + 1);
    }

    void backgroundsPaintTheirAngle()
    {
        QVERIFY(show(
            "SurveyPageBackground { x: 0; y: 0; width: 200; height: 100; style: \"gradient\"; from: \"red\"; to: "
            "\"blue\"; angle: 90 }\n"
            "SurveyPageBackground { x: 300; y: 0; width: 200; height: 100; style: \"gradient\"; from: \"red\"; to: "
            "\"blue\"; angle: 180 }\n"
            "SurveyPageBackground { x: 600; y: 0; width: 200; height: 100; style: \"gradient\"; from: \"red\"; to: "
            "\"blue\" }\n"
            "SurveyPageBackground { objectName: \"picture\"; x: 0; y: 200; width: 200; height: 100; style: \"image\"\n"
            "color: \"green\"; imageUrl: \"file:///etc/hostname\"; scrim: true }\n"
            "SurveyPageBackground { x: 300; y: 200; width: 200; height: 100; style: \"unknown\"; color: \"green\" }\n"
            "\n"));
        const QImage image = m_window->grabWindow();
        const auto at = [&](int x, int y) { return image.pixel(x, y); };
        const QColor red(0xFF, 0, 0), blue(0, 0, 0xFF), green(0, 0x80, 0);
        // 90: left to right.
        QVERIFY(colourNear(at(2, 50), red, 20));
        QVERIFY(colourNear(at(197, 50), blue, 20));
        // 180: top to bottom over exactly the height.
        QVERIFY(colourNear(at(400, 1), red, 20));
        QVERIFY(colourNear(at(400, 98), blue, 20));
        QVERIFY(colourNear(at(302, 50), at(497, 50), 4));
        // 0 (no angle given): upwards from the bottom.
        QVERIFY(colourNear(at(700, 98), red, 20));
        QVERIFY(colourNear(at(700, 1), blue, 20));
        // A picture that is not http or https is never read: only the colour, and no scrim over it.
        QVERIFY(!findItem(item(u"picture"_qs), u"backgroundPicture"_qs)->isVisible());
        QVERIFY(colourNear(at(100, 250), green, 10));
        // Other styles paint their colour.
        QVERIFY(colourNear(at(400, 250), green, 10));
    }

    void fullPageScrollShowsWhatIsHidden()
    {
        QVERIFY(show("FullPageScroll { objectName: \"tall\"; width: 600; height: 400; tint: \"#2196F3\"\n"
                     "    content: Component { Rectangle { height: 800; color: \"#eeeeee\" } } }\n"
                     "FullPageScroll { objectName: \"short\"; x: 650; width: 500; height: 400\n"
                     "    content: Component { Rectangle { height: 200; color: \"#eeeeee\" } } }\n"));
        QQuickItem *tall = item(u"tall"_qs);
        QQuickItem *flick = findItem(tall, u"pageFlickable"_qs);
        QObject *state = tall->property("state").value<QObject *>();
        QTRY_VERIFY(state->property("moreBelow").toBool());
        QVERIFY(!state->property("moreAbove").toBool());
        QVERIFY(findItem(tall, u"scrollTrack"_qs)->isVisible());
        QTRY_COMPARE(findItem(tall, u"scrollHint"_qs)->opacity(), 1.0);
        // The hint bobs only while there is more below: a page at rest draws no frames.
        const auto bobbing = [](QQuickItem *page) {
            return findItem(page, u"scrollHint"_qs)->findChild<QObject *>(u"hintBob"_qs)->property("running").toBool();
        };
        QVERIFY(bobbing(tall));
        // Nothing hidden on a short page: no flags, no scrollbar, no hint.
        QQuickItem *shortPage = item(u"short"_qs);
        QObject *shortState = shortPage->property("state").value<QObject *>();
        QVERIFY(!shortState->property("moreBelow").toBool() && !shortState->property("moreAbove").toBool());
        QVERIFY(!findItem(shortPage, u"scrollTrack"_qs)->isVisible());
        QCOMPARE(findItem(shortPage, u"scrollHint"_qs)->opacity(), 0.0);
        QVERIFY(!bobbing(shortPage));
        // A tap on the hint moves 70 % of the viewport, then to the end and no further.
        touch(u"scrollHint"_qs);
        QTRY_COMPARE(flick->property("contentY").toDouble(), 280.0);
        touch(u"scrollHint"_qs);
        QTRY_COMPARE(flick->property("contentY").toDouble(), 400.0);
        QVERIFY(state->property("moreAbove").toBool());
        QVERIFY(!state->property("moreBelow").toBool());
        QTRY_COMPARE(findItem(tall, u"scrollHint"_qs)->opacity(), 0.0);
        QVERIFY(!bobbing(tall));
    }

    void idlePopupCountsAndKeepsThePass()
    {
        QVERIFY(show("property int stayed: 0\n"
                     "Rectangle { id: page; anchors.fill: parent; color: \"red\" }\n"
                     "IdleCountdownPopup { objectName: \"popup\"; anchors.fill: parent; behind: page; secondsLeft: 4\n"
                     "    title: \"Still there?\"; buttonLabel: \"I'm still here\"; onStillHere: parent.stayed++ }\n"));
        QCOMPARE(item(u"countdownNumber"_qs)->property("text").toString(), u"4"_qs);
        QCOMPARE(item(u"countdownRing"_qs)->property("progress").toDouble(), 0.4);
        touch(u"stillHereButton"_qs);
        QCOMPARE(m_root->property("stayed").toInt(), 1);
        // The page behind shows darkened: red under black at 70 %.
        QTRY_VERIFY(colourNear(m_window->grabWindow().pixel(20, 20), QColor(0x4D, 0, 0), 16));
    }

    void progressFooterAndNextButton()
    {
        QVERIFY(show("property int presses: 0\n"
                     "ProgressFooter { objectName: \"footer\"; x: 100; y: 50; current: 2; count: 5; primary: "
                     "\"#2196F3\"; text: \"Question 2 of 5\" }\n"
                     "NextButton { objectName: \"next\"; x: 100; y: 200; label: \"Next\"; tint: \"#2196F3\"; "
                     "enabledButton: false\n"
                     "onPressed: parent.presses++ }\n"
                     "\n"));
        for (int i = 0; i < 5; ++i) {
            QQuickItem *dot = item(u"dot_"_qs + QString::number(i));
            QVERIFY(dot);
            QTRY_COMPARE(dot->width(), i == 1 ? 13. : 10.);
            QTRY_COMPARE(dot->opacity(), i == 1 ? 1. : 0.25);
        }
        QVERIFY(!item(u"dot_5"_qs));
        click(u"next"_qs);
        QCOMPARE(m_root->property("presses").toInt(), 0);
        const QImage image = m_window->grabWindow();
        QQuickItem *next = item(u"next"_qs);
        // The colour at a quarter over white.
        QVERIFY(
            colourNear(image.pixel(next->mapToScene(QPointF(next->height() / 2 + 4, next->height() / 2 + 8)).toPoint()),
                       QColor(0xC7, 0xE5, 0xFC), 12));
        next->setProperty("enabledButton", true);
        click(u"next"_qs);
        QCOMPARE(m_root->property("presses").toInt(), 1);
    }
};

QTEST_MAIN(TestSurveyViews)
#include "tst_surveyviews.moc"
