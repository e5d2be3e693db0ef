/*
 * Turns the HDMI controller's state into texts, colours and lists for the panel, and passes the
 * panel's actions back to the controller. The getters compute their value at each read, and the
 * controller's change signal is forwarded as this model's own, so there is no cached copy to keep
 * in step. The snack bar is the exception: its text and timer live here and have their own signal.
 */
#include "settings/hdmiinputpanelmodel.h"

#include <QClipboard>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "widgets/hdmiinputcontroller.h"

namespace {

// A diagnostics value as one line of text; texts without their quotes.
QString valueText(const nlohmann::ordered_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // dump() would put quotes around a text, hence the branch above; a number such as 34 or a bool
    // comes out as plain "34" or "true".
    return QString::fromStdString(value.dump());
}

} // namespace

HdmiInputPanelModel::HdmiInputPanelModel(HdmiInputController *controller, Clock *clock, std::function<void()> close,
                                         QObject *parent)
    : QObject(parent), m_controller(controller), m_clock(clock), m_close(std::move(close))
{
    connect(&this->controller(), &HdmiInputController::changed, this, &HdmiInputPanelModel::changed);
}

HdmiInputController &HdmiInputPanelModel::controller() const
{
    // The guarded pointer turns null when a supplied controller is destroyed; later reads then go
    // to the process-wide one instead of a dangling pointer.
    return m_controller ? *m_controller : HdmiInputController::instance();
}

Clock *HdmiInputPanelModel::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

QColor HdmiInputPanelModel::statusColorFor(const QString &status)
{
    if (status == QLatin1String("playing"))
        return QColor(0x1B, 0x5E, 0x20);
    if (status == QLatin1String("error"))
        return QColor(0xB7, 0x1C, 0x1C);
    if (status == QLatin1String("no_signal"))
        return QColor(0xE6, 0x51, 0x00);
    return QColor(0, 0, 0, 138); // 54 % black
}

QString HdmiInputPanelModel::showingText() const
{
    const auto &shown = controller().shownSource();
    return QStringLiteral("Showing: ") + (shown ? shown->name : QStringLiteral("—"));
}

QString HdmiInputPanelModel::statusText() const
{
    return QStringLiteral("Status: ") + controller().status();
}

QColor HdmiInputPanelModel::statusColor() const
{
    return statusColorFor(controller().status());
}

QVariantList HdmiInputPanelModel::chips() const
{
    const auto selected = controller().selectedSourceId();
    // "Auto" must stay first: source i sits at chip i + 1, and choose() undoes exactly that shift.
    // "Auto" is marked while no source id is selected.
    QVariantList list{QVariantMap{{QStringLiteral("label"), QStringLiteral("Auto")},
                                  {QStringLiteral("selected"), !selected.has_value()}}};
    for (const HdmiSource &source : controller().sources())
        list.append(
            QVariantMap{{QStringLiteral("label"), source.name + QStringLiteral(" (") + source.state + QLatin1Char(')')},
                        {QStringLiteral("selected"), selected && *selected == source.id}});
    return list;
}

QString HdmiInputPanelModel::deviceLine() const
{
    const auto &d = controller().diagnostics();
    const auto text = [&d](const char *key, const QString &absent) {
        // The key must be tested before the lookup, because [] on a const JSON object requires the
        // key to exist. A missing key, a null and diagnostics that are no object all give the
        // fallback.
        return d.is_object() && d.contains(key) && !d[key].is_null() ? valueText(d[key]) : absent;
    };
    // With no manufacturer, model "X1" and sdkInt 34 this reads "? X1 · Android SDK 34".
    return text("manufacturer", QStringLiteral("?")) + QLatin1Char(' ') + text("model", QString()) +
           QStringLiteral(" · Android SDK ") + text("sdkInt", QStringLiteral("?"));
}

QString HdmiInputPanelModel::liveTvLine() const
{
    const auto &d = controller().diagnostics();
    const bool present = d.is_object() && d.contains("hasLiveTvFeature") && !d["hasLiveTvFeature"].is_null();
    return QStringLiteral("Live TV feature: ") + (present ? valueText(d["hasLiveTvFeature"]) : QStringLiteral("?"));
}

QStringList HdmiInputPanelModel::entries(const char *key) const
{
    // A value that is not a list counts as none.
    const auto &d = controller().diagnostics();
    QStringList lines;
    if (d.is_object() && d.contains(key) && d[key].is_array()) {
        for (const auto &entry : d[key])
            lines << QStringLiteral("  • ") + valueText(entry);
    }
    return lines;
}

QString HdmiInputPanelModel::tvInputsHeading() const
{
    // The number is taken from the same list that is shown, so heading and rows agree; without
    // usable diagnostics it is 0.
    return QStringLiteral("All TV inputs (") + QString::number(tvInputs().size()) + QStringLiteral("):");
}

QStringList HdmiInputPanelModel::tvInputs() const
{
    return entries("tvInputs");
}

QString HdmiInputPanelModel::camerasHeading() const
{
    return QStringLiteral("Cameras (") + QString::number(cameras().size()) + QStringLiteral("):");
}

QStringList HdmiInputPanelModel::cameras() const
{
    return entries("cameras");
}

QStringList HdmiInputPanelModel::log() const
{
    return controller().log();
}

void HdmiInputPanelModel::reload()
{
    UncaughtErrors::runDetached(controller().reload());
}

void HdmiInputPanelModel::choose(int index)
{
    const auto &sources = controller().sources();
    // The upper bound is the size itself, since "Auto" adds one chip: with two sources 0, 1 and 2
    // are valid and 3 is ignored.
    if (index < 0 || index > static_cast<int>(sources.size()))
        return;
    const QVariantList all = chips();
    // The controller gets the label as the chip shows it, with the state in brackets, not the bare
    // source name.
    const QString label = all.at(index).toMap().value(QStringLiteral("label")).toString();
    // Chip 2 is sources[1]; chip 0 passes no id, which means automatic choice.
    const std::optional<QString> id = index == 0 ? std::nullopt : std::optional(sources[index - 1].id);
    UncaughtErrors::runDetached(controller().select(id, label));
}

void HdmiInputPanelModel::copyReport()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(controller().report());
    // The earlier timer has to go first, or its time-out would clear the new text too soon.
    // Copying again thus starts the full 4000 ms anew.
    delete m_snackTimer;
    m_snackText = QStringLiteral("Report copied to clipboard");
    m_snackTimer = clock()->createTimer(this);
    m_snackTimer->setSingleShot(true);
    connect(m_snackTimer, &ClockTimer::timeout, this, [this] {
        m_snackText.clear();
        // Deletion is deferred because the timer is still emitting its own signal here.
        m_snackTimer->deleteLater();
        Q_EMIT snackChanged();
    });
    m_snackTimer->start(kSnackMs);
    Q_EMIT snackChanged();
}

void HdmiInputPanelModel::close()
{
    if (m_close)
        m_close();
}
