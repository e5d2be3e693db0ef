/*
 * Tests the model behind an HDMI input panel with a real controller, a service that answers from
 * plain fields and a clock moved by hand. A test fills the service, has the controller reload or
 * report a state, builds the model on that controller and reads back its texts, chips and colours.
 * Choices go the other way, from the model through the controller into the preference store.
 * init() builds a fresh set of objects before a test and cleanup() releases them after it.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "settings/hdmiinputpanelmodel.h"
#include "storage/preferencestore.h"
#include "fakes/testsupport.h"
#include "widgets/hdmiinputcontroller.h"

namespace {

// Capture sources and facts as a device with inputs would report them.
class ListedService : public HdmiInputService {
public:
    std::vector<HdmiSource> sources;
    nlohmann::ordered_json diagnostics = nlohmann::ordered_json{{"supported", false}};
    QCoro::Task<std::vector<HdmiSource>> listSources() override { co_return sources; }
    QCoro::Task<nlohmann::ordered_json> getDiagnostics() override { co_return diagnostics; }
};

HdmiSource source(const QString &id, const QString &name, const QString &state)
{
    HdmiSource s;
    s.id = id;
    s.name = name;
    s.state = state;
    return s;
}

// Folds a chip into one string, with a trailing * for the selected one, so a single comparison
// covers text, order and selection: a selected Auto chip gives "Auto*".
QStringList chipLabels(const HdmiInputPanelModel &model)
{
    QStringList labels;
    for (const QVariant &chip : model.chips())
        labels << chip.toMap().value(QStringLiteral("label")).toString() +
                      (chip.toMap().value(QStringLiteral("selected")).toBool() ? QStringLiteral("*") : QString());
    return labels;
}

} // namespace

class TestHdmiInputPanelModel : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<ListedService> m_service;
    std::unique_ptr<HdmiInputController> m_controller;
    int m_closes = 0;

    std::unique_ptr<HdmiInputPanelModel> makeModel()
    {
        return std::make_unique<HdmiInputPanelModel>(m_controller.get(), m_world.clock.get(), [this] { ++m_closes; });
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_service = std::make_unique<ListedService>();
        m_controller = std::make_unique<HdmiInputController>(m_service.get(), m_world.prefs.get(), m_world.clock.get());
        m_closes = 0;
    }
    void cleanup()
    {
        // The controller was given a plain pointer to the service, so it goes first.
        m_controller.reset();
        m_service.reset();
        m_world.tearDown();
    }

    void desktopWithoutSources()
    {
        QCoro::waitFor(m_controller->reload());
        auto model = makeModel();
        QCOMPARE(model->showingText(), QStringLiteral("Showing: —"));
        QCOMPARE(chipLabels(*model), QStringList{QStringLiteral("Auto*")});
        // A missing manufacturer shows as ? and a missing model as nothing, which leaves the two
        // spaces.
        QCOMPARE(model->deviceLine(), QStringLiteral("?  · Android SDK ?"));
        QCOMPARE(model->liveTvLine(), QStringLiteral("Live TV feature: ?"));
        QCOMPARE(model->tvInputsHeading(), QStringLiteral("All TV inputs (0):"));
        QCOMPARE(model->camerasHeading(), QStringLiteral("Cameras (0):"));
        QVERIFY(model->tvInputs().isEmpty());
        // section() drops what stands before the first double space, so only the message is
        // compared. On an empty log value(0) gives an empty string, which fails the comparison
        // instead of crashing.
        QCOMPARE(model->log().value(0).section(QStringLiteral("  "), 1), QStringLiteral("Found 0 HDMI source(s)"));
    }

    void sourcesDevicesAndChoices()
    {
        m_service->sources = {source("a", "HDMI 1", "connected"), source("b", "HDMI 2", "disconnected")};
        // cameras holds a string where a list belongs; the model counts it as 0 entries rather
        // than failing.
        m_service->diagnostics = nlohmann::ordered_json{
            {"manufacturer", "Acme"},     {"model", "T1"},          {"sdkInt", 30}, {"hasLiveTvFeature", true},
            {"tvInputs", {"hw1", "hw2"}}, {"cameras", "not a list"}};
        QCoro::waitFor(m_controller->reload());
        auto model = makeModel();
        QCOMPARE(chipLabels(*model), (QStringList{"Auto*", "HDMI 1 (connected)", "HDMI 2 (disconnected)"}));
        QCOMPARE(model->deviceLine(), QStringLiteral("Acme T1 · Android SDK 30"));
        QCOMPARE(model->liveTvLine(), QStringLiteral("Live TV feature: true"));
        QCOMPARE(model->tvInputs(), (QStringList{"  • hw1", "  • hw2"}));
        QCOMPARE(model->camerasHeading(), QStringLiteral("Cameras (0):"));

        QSignalSpy changed(model.get(), &HdmiInputPanelModel::changed);
        // choose() takes the chip's position with Auto at 0, so 2 is the second source and its id
        // b is what gets stored.
        model->choose(2);
        QTRY_COMPARE(chipLabels(*model), (QStringList{"Auto", "HDMI 1 (connected)", "HDMI 2 (disconnected)*"}));
        QCOMPARE(m_world.prefs->getString(HdmiInputController::kSelectionKey), std::optional<QString>("b"));
        model->choose(0);
        QTRY_COMPARE(chipLabels(*model), (QStringList{"Auto*", "HDMI 1 (connected)", "HDMI 2 (disconnected)"}));
        // Auto is kept as the absence of the key, not as a value of its own.
        QVERIFY(!m_world.prefs->contains(HdmiInputController::kSelectionKey));
        QVERIFY(!changed.isEmpty());
    }

    void statusColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("playing") << "playing" << QColor(0x1B, 0x5E, 0x20);
        QTest::newRow("error") << "error" << QColor(0xB7, 0x1C, 0x1C);
        QTest::newRow("no signal") << "no_signal" << QColor(0xE6, 0x51, 0x00);
        QTest::newRow("waiting") << "waiting" << QColor(0, 0, 0, 138);
    }
    void statusColours()
    {
        QFETCH(QString, status);
        QFETCH(QColor, colour);
        // The state is reported before the model exists, so the model has to read the controller's
        // current state when it is built instead of waiting for a signal.
        m_controller->reportState(source("a", "HDMI 1", "connected"), status);
        auto model = makeModel();
        QCOMPARE(model->statusText(), QStringLiteral("Status: ") + status);
        QCOMPARE(model->statusColor(), colour);
        QCOMPARE(model->showingText(), QStringLiteral("Showing: HDMI 1"));
    }

    void copyReportAndClose()
    {
        auto model = makeModel();
        model->copyReport();
        // With exceptions turned off, text that is not JSON gives a discarded value, so it ends as
        // a failed is_object() check and not as a throw.
        const auto report =
            nlohmann::ordered_json::parse(QGuiApplication::clipboard()->text().toStdString(), nullptr, false);
        QVERIFY(report.is_object());
        QCOMPARE(QString::fromStdString(report.value("status", "")), QStringLiteral("waiting"));
        QCOMPARE(model->snackText(), QStringLiteral("Report copied to clipboard"));
        // The note is already gone when exactly kSnackMs has passed.
        m_world.clock->advance(HdmiInputPanelModel::kSnackMs);
        QCOMPARE(model->snackText(), QString());
        model->close();
        QCOMPARE(m_closes, 1);
    }
};

// The clipboard needs a GUI application object, so the guiless main would not do here.
QTEST_MAIN(TestHdmiInputPanelModel)
#include "tst_hdmiinputpanelmodel.moc"
