/*
 * Drives the HDMI input controller through the elements that register with it, using a clock that
 * stands still and a preference file in a temporary directory. Building the first element makes
 * the controller list its sources and read the stored selection; a choice made with select() goes
 * to the store and returns to the element as a new key and widget. Much of this happens only in
 * the event loop, so tests call settle() between a step and its check. Choosing a source from a
 * list is tested apart from the controller, on plain values.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "storage/preferencestore.h"
#include "widgets/hdmiinputcontroller.h"
#include "widgets/hdmiinputelement.h"

#include <qcoro/qcorotask.h>

PLAYER_IMPORT_QML_MODULE(Widgets);

namespace {

// The name is derived from the id. With aux set the source carries an empty object, and its mere
// presence is what pickSource() goes by in the row on extras.
HdmiSource source(const char *id, const char *state, std::optional<int> port, bool aux = false)
{
    HdmiSource s;
    s.id = QString::fromLatin1(id);
    s.name = QStringLiteral("Input ") + s.id;
    s.state = QString::fromLatin1(state);
    s.port = port;
    if (aux)
        s.aux = nlohmann::ordered_json::object();
    return s;
}

} // namespace

// Lets a vector of sources be stored in a QVariant, which the data table of pickSource needs for
// its column.
Q_DECLARE_METATYPE(std::vector<HdmiSource>)

class TestHdmiInput : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Never advanced here, so each log line starts with 10:00:00 and can be compared as a whole.
    TestClock m_clock;
    std::unique_ptr<PreferenceStore> m_store;
    // Holds plain pointers to the store and the clock, so it's declared after them and goes first.
    // Elements are locals of a test and are gone before cleanup() resets it.
    std::unique_ptr<HdmiInputController> m_controller;

    // Handles the events that are pending now, which runs the work that elements and controller
    // put off until after the current step.
    void settle() { QCoreApplication::processEvents(); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_store = std::make_unique<PreferenceStore>(m_dir->filePath(QStringLiteral("prefs.json")));
        m_controller = std::make_unique<HdmiInputController>(nullptr, m_store.get(), &m_clock);
    }
    void cleanup()
    {
        // The controller is dropped before the store it points to.
        m_controller.reset();
        m_store.reset();
    }

    void theFirstElementListsSourcesOnce()
    {
        HdmiInputElement first(m_controller.get());
        settle();
        QCOMPARE(m_controller->log(), QStringList{QStringLiteral("10:00:00  Found 0 HDMI source(s)")});
        QCOMPARE(m_controller->status(), QStringLiteral("waiting"));
        // A later element adds to the count but doesn't list the sources again, so the log keeps
        // its single line.
        HdmiInputElement second(m_controller.get());
        settle();
        QCOMPARE(m_controller->log().size(), 1);
        QCOMPARE(m_controller->elementCount(), 2);
    }

    void removingTheLastElementResetsAfterTheStep()
    {
        auto first = std::make_unique<HdmiInputElement>(m_controller.get());
        auto second = std::make_unique<HdmiInputElement>(m_controller.get());
        settle();
        m_controller->setPanelOpen(true);
        m_controller->reportState(source("a", "connected", 1), QStringLiteral("connecting"));
        first.reset();
        settle();
        QVERIFY(m_controller->panelOpen());
        QCOMPARE(m_controller->status(), QStringLiteral("connecting"));
        second.reset();
        // The count is zero by now, but the reset waits for the event loop. The panel is still
        // open here and closes only after settle().
        QVERIFY(m_controller->panelOpen());
        settle();
        QVERIFY(!m_controller->panelOpen());
        QCOMPARE(m_controller->status(), QStringLiteral("waiting"));
        QVERIFY(!m_controller->shownSource());
        // One call more than there were elements: the count stays at 0 and doesn't become
        // negative.
        m_controller->unregisterElement();
        QCOMPARE(m_controller->elementCount(), 0);
    }

    // A choice is stored and gives the element a new view under its key; choosing it again does
    // nothing, "Auto" removes it.
    void selectPersistsAndRebuildsTheElement()
    {
        HdmiInputElement element(m_controller.get());
        settle();
        QCOMPARE(element.widgetKey(), QStringLiteral("hdmi_element_auto"));
        // Kept only to be compared with the later pointer; it must not be dereferenced once the
        // selection has changed.
        HdmiInputWidget *before = element.widget();
        // select() is a coroutine; waitFor runs the event loop until it has finished, so the store
        // and the key can be checked right away.
        QCoro::waitFor(m_controller->select(QStringLiteral("cam-1"), QStringLiteral("Camera")));
        QCOMPARE(m_store->getString(QString::fromLatin1(HdmiInputController::kSelectionKey)), QStringLiteral("cam-1"));
        QCOMPARE(element.widgetKey(), QStringLiteral("hdmi_element_cam-1"));
        QVERIFY(element.widget() != before);
        // The newest line comes first. mid(10) cuts the time, eight characters and two spaces.
        QCOMPARE(m_controller->log().first().mid(10), QStringLiteral("Selected Camera"));

        const int lines = m_controller->log().size();
        QCoro::waitFor(m_controller->select(QStringLiteral("cam-1"), QStringLiteral("Camera")));
        QCOMPARE(m_controller->log().size(), lines);

        QCoro::waitFor(m_controller->select(std::nullopt, QStringLiteral("Auto")));
        QCOMPARE(m_controller->log().first().mid(10), QStringLiteral("Selected Auto"));
        // Auto is stored as the absence of the key, not as an empty text.
        QVERIFY(!m_store->contains(QString::fromLatin1(HdmiInputController::kSelectionKey)));
        QCOMPARE(element.widgetKey(), QStringLiteral("hdmi_element_auto"));
    }

    void aStoredSelectionRebuildsTheElement()
    {
        // The controller already exists at this point, so the stored id is picked up when an
        // element registers and not when the controller is built.
        m_store->setString(QString::fromLatin1(HdmiInputController::kSelectionKey), QStringLiteral("hdmi-2"));
        HdmiInputElement element(m_controller.get());
        settle();
        QCOMPARE(element.widgetKey(), QStringLiteral("hdmi_element_hdmi-2"));
        QCOMPARE(m_controller->selectedSourceId(), QStringLiteral("hdmi-2"));
    }

    void theLogKeepsTheNewest200Lines()
    {
        for (int i = 1; i <= 201; ++i)
            m_controller->addLog(QStringLiteral("line %1").arg(i));
        QCOMPARE(m_controller->log().size(), 200);
        QCOMPARE(m_controller->log().first(), QStringLiteral("10:00:00  line 201"));
        QCOMPARE(m_controller->log().last(), QStringLiteral("10:00:00  line 2"));
    }

    void theReportIsIndentedJson()
    {
        HdmiInputElement element(m_controller.get());
        settle();
        // Compared as text, so the order of the keys and the indent of two spaces count as well. A
        // missing selection or source is written as null and not left out.
        QCOMPARE(m_controller->report(), QStringLiteral("{\n"
                                                        "  \"selectedSourceId\": null,\n"
                                                        "  \"shownSource\": null,\n"
                                                        "  \"status\": \"waiting\",\n"
                                                        "  \"diagnostics\": {\n"
                                                        "    \"supported\": false\n"
                                                        "  },\n"
                                                        "  \"log\": [\n"
                                                        "    \"10:00:00  Found 0 HDMI source(s)\"\n"
                                                        "  ]\n"
                                                        "}"));
        // A shown source appears as a one-line description and not as a nested object.
        m_controller->reportState(source("a", "connected", 3), QStringLiteral("connecting"));
        QVERIFY(m_controller->report().contains(
            QStringLiteral("\"shownSource\": \"HdmiSource(Input a, id: a, port: 3, state: connected)\"")));
    }

    // In these rows a port of -1 and an empty id mean that none is asked for; the test turns them
    // into empty optionals. An empty "picked" means that no source is found.
    void pickSource_data()
    {
        QTest::addColumn<std::vector<HdmiSource>>("sources");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("picked");
        QTest::newRow("an id picks its source whatever its state")
            << std::vector<HdmiSource>{source("a", "connected", 1), source("b", "off", 2)} << -1 << "b"
            << "b";
        // An id that matches nothing doesn't fall back to another source, although a connected one
        // is there.
        QTest::newRow("an unknown id picks none") << std::vector<HdmiSource>{source("a", "connected", 1)} << -1 << "zz"
                                                  << "";
        // Both are on port 1. Having no extras weighs more than being connected, so the unknown
        // source wins over the connected one with extras.
        QTest::newRow("without extras before connected")
            << std::vector<HdmiSource>{source("c", "connected", 1, true), source("u", "unknown", 1)} << 1 << ""
            << "u";
        // Neither has extras, so the state decides, and the connected one wins although it comes
        // second in the list.
        QTest::newRow("connected first among equals")
            << std::vector<HdmiSource>{source("u", "unknown", 1), source("c", "connected", 1)} << -1 << ""
            << "c";
        QTest::newRow("a port no usable source has") << std::vector<HdmiSource>{source("a", "connected", 1)} << 4 << ""
                                                     << "";
    }
    void pickSource()
    {
        QFETCH(std::vector<HdmiSource>, sources);
        QFETCH(int, port);
        QFETCH(QString, id);
        QFETCH(QString, picked);
        const std::optional<HdmiSource> got =
            HdmiInputService::pickSource(sources, port < 0 ? std::nullopt : std::optional<int>(port),
                                         id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        QCOMPARE(got ? got->id : QString(), picked);
    }

    void theElementShowsItsMessage()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Declared before the view, so the view is destroyed first and never outlives the
        // controller object it's bound to.
        HdmiInputElement element(m_controller.get());
        QQmlComponent component(&engine, HdmiInputElement::component());
        std::unique_ptr<QObject> view(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&element)}}));
        // A QML error gives a null view; the component's own message is then printed as the
        // reason.
        QVERIFY2(view, qPrintable(component.errorString()));
        auto *text = view->findChild<QQuickItem *>(QStringLiteral("hdmiMessage"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("HDMI input is only supported on Android devices"));
    }
};

QTEST_MAIN(TestHdmiInput)
#include "tst_hdmiinput.moc"
