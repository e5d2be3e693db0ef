// Which view and key an assignment gets, who it is for proof of play, and how the content slot swaps views.

#include <QtTest>

#include <QQuickItem>
#include <QTemporaryDir>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentdispatcher.h"
#include "render/contentidentity.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"

PLAYER_IMPORT_QML_MODULE(Render);

using Json = nlohmann::ordered_json;

// A view that is one colour, ready when told.
class ColourView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    // No parent is set, so the view depends on the slot to destroy it. The slot test checks that
    // replaced and overtaken views really go away.
    ColourView(QColor colour, bool ready) : m_colour(colour), m_ready(ready) {}
    QColor colour() const { return m_colour; }
    // The QML rectangle binds to this property, so the signal is what repaints a running view when
    // the slot updates it.
    void setColour(QColor colour)
    {
        m_colour = colour;
        Q_EMIT colourChanged();
    }
    bool ready() const { return m_ready; }
    // Readiness goes one way, from false to true. The field is set before the signal, so a
    // listener that reads ready() in its handler already sees true.
    void setReady()
    {
        m_ready = true;
        Q_EMIT readyChanged();
    }
Q_SIGNALS:
    void colourChanged();
    void readyChanged();

private:
    QColor m_colour;
    bool m_ready;
};

// The table tests call dispatchContent and contentIdentity as plain functions. The slot test puts
// ColourViews on a stage and reads the centre pixel to see which view is in front, with a test
// clock to drive the wait for readiness.
class TestContentDispatch : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Points into m_dir, so the file exists as long as the test object does.
    QUrl m_colourComponent;

    // Text that cannot be parsed becomes an empty object instead of an error, so a mistyped row
    // shows up as missing ids or as null in a key.
    Json parsed(const char *text) { return parseJson(QByteArray(text)).value_or(Json::object()); }

    QColor centre(ContentStage &stage)
    {
        const QImage image = stage.grab();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("ColourView.qml"));
        // The required controller property means the component cannot be created unless the slot
        // passes the view in. The rectangle has no size of its own, so it has to be stretched for
        // the centre pixel to show its colour.
        QVERIFY(writeFile(path, "import QtQuick\nRectangle { required property QtObject controller; "
                                "color: controller.colour }\n"));
        m_colourComponent = QUrl::fromLocalFile(path);
    }

    // Each row gives a type and its object, then the expected view, slot key and crop flag. The
    // key matters because the slot keeps a running view when the key stays the same.
    void rows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("cropped");
        // The key ends in 7, the number that rows() passes to dispatchContent, and not in the
        // object's publishedRefId of 1.
        QTest::newRow("web page with url")
            << "web_page" << QByteArray(R"({"url":"page","publishedRefId":1})") << "web_page"
            << "web_page_7" << true;
        // The media fallback keeps the requested type in its key, after the reference.
        QTest::newRow("web page without url falls to the media view")
            << "web_page" << QByteArray(R"({"publishedRefId":"p"})") << "media"
            << "screenshot_p_web_page" << true;
        QTest::newRow("playlist keyed by its id and reference")
            << "playlist" << QByteArray(R"({"playlistId":4,"publishedRefId":"p"})") << "playlist"
            << "playlist_4_gallery_p" << true;
        QTest::newRow("schedule") << "schedule" << QByteArray(R"({"publishedRefId":"p"})") << "schedule"
                                  << "schedule_p" << true;
        // The objectType inside the object wins over the type of the assignment, for the key as
        // well as the view.
        QTest::newRow("widget whose own type is schedule plays as a schedule")
            << "widget" << QByteArray(R"({"objectType":"schedule","publishedRefId":"p"})") << "schedule"
            << "schedule_p" << true;
        QTest::newRow("clock widget in the full crop")
            << "widget" << QByteArray(R"({"type":"clock","publishedRefId":"p"})") << "widget"
            << "widget_p" << true;
        // Without the clock type the same widget view is used, but it is not cropped.
        QTest::newRow("other widget") << "widget" << QByteArray(R"({"publishedRefId":"p"})") << "widget"
                                      << "widget_p" << false;
        QTest::newRow("survey key has no separator")
            << "plesko-survey" << QByteArray(R"({"publishedRefId":"p"})") << "plesko-survey"
            << "pleskop" << true;
        QTest::newRow("kiosk") << "qms-kiosk-design" << QByteArray(R"({"publishedRefId":"p"})") << "qms-kiosk-design"
                               << "qms_kiosk_p" << false;
        QTest::newRow("hall without designs falls to the media view")
            << "qms-hall-screen" << QByteArray(R"({"content":{"designs":[]},"publishedRefId":"p"})") << "media"
            << "screenshot_p_qms-hall-screen" << true;
        // One design is enough to get the hall view. The object has no reference, and the key then
        // carries the word null in its place.
        QTest::newRow("hall with a design")
            << "qms-hall-screen" << QByteArray(R"({"content":{"designs":[{"templateId":1}]}})") << "qms-hall-screen"
            << "qms_hall_null" << false;
        QTest::newRow("media, reference absent") << "media" << QByteArray("{}") << "media"
                                                 << "screenshot_null_media" << true;
        // An empty type is accepted too; the key simply ends after its last underscore.
        QTest::newRow("empty type") << "" << QByteArray("{}") << "media"
                                    << "screenshot_null_" << true;
    }

    void rows()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, object);
        QFETCH(QString, view);
        QFETCH(QString, key);
        QFETCH(bool, cropped);
        const DispatchedView dispatched = dispatchContent(type, parsed(object.constData()), 7);
        QCOMPARE(dispatched.view, view);
        QCOMPARE(dispatched.key, key);
        QCOMPARE(dispatched.cropped, cropped);
    }

    void deskDesignsPerState()
    {
        // The active id matches nothing: the first design stands in for every state without one of its own;
        // a desk state in capitals with blanks still matches.
        const Json content = parsed(R"({"activeTemplateId":99,"idleTemplateId":"3","designs":[
            {"templateId":1},"not a map",
            {"templateId":2,"screenSettings":{"deskState":"  SERVING "}},
            {"templateId":3}]})");
        // Active: id 99 is not found, so design 1 stands in. Available: no design of its own,
        // again 1. Serving: "  SERVING " matches once trimmed and lower-cased, giving 2. Idle: the
        // text "3" matches the number 3. The entry that is not a map is passed over.
        const std::optional<Json> designs = deskDesigns(content);
        QVERIFY(designs);
        QCOMPARE(readInt((*designs)["active"], "templateId"), 1);
        QCOMPARE(readInt((*designs)["available"], "templateId"), 1);
        QCOMPARE(readInt((*designs)["serving"], "templateId"), 2);
        QCOMPARE(readInt((*designs)["idle"], "templateId"), 3);
        // With no usable design in the list there is no result at all, unlike a list with one map,
        // which covers every state.
        QVERIFY(!deskDesigns(parsed(R"({"designs":["x"]})")));
        // Content of the wrong kind counts as having no designs, so the desk screen falls back to
        // the media view.
        const DispatchedView none = dispatchContent(QStringLiteral("qms-desk-screen"), parsed(R"({"content":5})"), 1);
        QCOMPARE(none.view, QStringLiteral("media"));
        QVERIFY(trackingDisabledFor(QStringLiteral("qms-kiosk-design")));
        QVERIFY(!trackingDisabledFor(QStringLiteral("media")));
    }

    // Which fields supply the id and name depends on the type. Numeric ids are expected as text,
    // so 5 becomes "5".
    void identity_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("media") << "media" << QByteArray(R"({"mediaId":5,"name":"Pic"})") << "5"
                               << "Pic";
        QTest::newRow("template names itself")
            << "template" << QByteArray(R"({"templateId":"t","templateName":"T"})") << "t"
            << "T";
        QTest::newRow("widget without reference uses its widget id")
            << "widget" << QByteArray(R"({"widgetId":8,"name":"W"})") << "8"
            << "W";
        // Both ids are present, and the one inside content.survey wins over surveyId. The next row
        // shows surveyId used when there is no such survey.
        QTest::newRow("survey inside the content")
            << "plesko-survey" << QByteArray(R"({"surveyId":1,"content":{"survey":{"id":2,"name":"S"}}})") << "2"
            << "S";
        QTest::newRow("survey at the top")
            << "plesko-survey" << QByteArray(R"({"surveyId":1,"displayName":"D"})") << "1"
            << "D";
        QTest::newRow("queue screen") << "qms-desk-screen" << QByteArray(R"({"contentId":3,"displayName":"Desk"})")
                                      << "3"
                                      << "Desk";
        QTest::newRow("other type") << "splash" << QByteArray(R"({"id":"x"})") << "x"
                                    << "";
        QTest::newRow("no id") << "media" << QByteArray(R"({"name":"n"})") << ""
                               << "n";
    }

    void identity()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, object);
        QFETCH(QString, id);
        QFETCH(QString, name);
        const ContentIdentity found = contentIdentity(type, parsed(object.constData()));
        // An absent value and an empty one compare equal here, so an empty string in a row stands
        // for either.
        QCOMPARE(found.id.value_or(QString()), id);
        QCOMPARE(found.name.value_or(QString()), name);
    }

    void slotKeepsTheOldViewUntilTheNewOneIsReady()
    {
        TestClock clock;
        // The slot measures its wait on the installed clock, so the test can step to the exact
        // millisecond. The stage lives in the inner block so that it and its views are gone before
        // the clock is removed.
        Clock::setInstance(&clock);
        {
            ContentStage stage;
            ContentSlot *slot = stage.slot();
            int updates = 0;
            // The slot gets both a way to create a view and a way to update one. Only the update
            // raises the counter, so it shows whether a view was reused or built anew.
            const auto show = [&](const QString &key, QColor colour, bool ready) {
                slot->show(
                    key, m_colourComponent, [=] { return new ColourView(colour, ready); },
                    [&](QObject *view) {
                        ++updates;
                        static_cast<ColourView *>(view)->setColour(colour);
                    });
            };
            show(QStringLiteral("a"), Qt::red, true);
            QCOMPARE(centre(stage), QColor(Qt::red));
            // A QPointer turns null when its object is destroyed, without keeping it alive, so it
            // can show later that the old view was deleted.
            QPointer<QObject> first = slot->currentController();

            // The same key only updates the running view.
            show(QStringLiteral("a"), Qt::darkRed, false);
            // One update after two calls: building the first view did not count. The false passed
            // for ready has no effect, because no new view is created.
            QCOMPARE(updates, 1);
            QCOMPARE(slot->currentController(), first.data());
            QCOMPARE(centre(stage), QColor(Qt::darkRed));

            // A new key waits behind the old view until it is ready.
            show(QStringLiteral("b"), Qt::blue, false);
            QCOMPARE(centre(stage), QColor(Qt::darkRed));
            auto *second = qobject_cast<ColourView *>(slot->pendingController());
            QVERIFY(second);
            // The swap happens directly on the ready signal; the key and pixel are checked without
            // running the event loop.
            second->setReady();
            QCOMPARE(slot->currentKey(), QStringLiteral("b"));
            QCOMPARE(centre(stage), QColor(Qt::blue));
            // The old view is deleted only later, so this check has to wait.
            QTRY_VERIFY(!first);

            // One that never gets ready replaces the old one after the wait; a newer one overtakes it.
            show(QStringLiteral("c"), Qt::green, false);
            // This view is still pending when d arrives, and must be destroyed without ever being
            // shown.
            QPointer<QObject> overtaken = slot->pendingController();
            show(QStringLiteral("d"), Qt::yellow, false);
            QTRY_VERIFY(!overtaken);
            // Tests the exact limit: one millisecond short of the wait blue is still in front, and
            // the next millisecond brings d forward although it never reported ready.
            clock.advance(ContentSlot::kReadyWaitMs - 1);
            QCOMPARE(centre(stage), QColor(Qt::blue));
            clock.advance(1);
            QCOMPARE(slot->currentKey(), QStringLiteral("d"));
            QCOMPARE(centre(stage), QColor(Qt::yellow));

            // A type that nobody offers shows the placeholder naming it.
            ContentArgs args;
            // This call names the view by type instead of passing a component. The placeholder
            // becomes current at once, without the clock moving.
            args.objectType = QStringLiteral("kiosk-of-the-future");
            args.object = parsed(R"({"id":1,"name":"Hall"})");
            slot->show(QStringLiteral("e"), args.objectType, args);
            auto *placeholder = qobject_cast<ContentPlaceholder *>(slot->currentController());
            QVERIFY(placeholder);
            QCOMPARE(placeholder->objectType(), QStringLiteral("kiosk-of-the-future"));
            QCOMPARE(placeholder->name(), QStringLiteral("Hall"));
        }
        // The clock is a local variable, so the shared pointer to it has to be cleared before the
        // function returns.
        Clock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestContentDispatch)
#include "tst_contentdispatch.moc"
