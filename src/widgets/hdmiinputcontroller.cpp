#include "widgets/hdmiinputcontroller.h"

#include <algorithm>
#include <exception>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "storage/preferencestore.h"

using Json = nlohmann::ordered_json;

QString hdmiSourceTypeText(HdmiSourceType type)
{
    switch (type) {
    case HdmiSourceType::hdmi:
        return QStringLiteral("HdmiSourceType.hdmi");
    case HdmiSourceType::camera:
        return QStringLiteral("HdmiSourceType.camera");
    case HdmiSourceType::other:
        break;
    }
    return QStringLiteral("HdmiSourceType.other");
}

QString HdmiSource::text() const
{
    return QStringLiteral("HdmiSource(") + name + QStringLiteral(", id: ") + id + QStringLiteral(", port: ") +
           (port ? QString::number(*port) : QStringLiteral("null")) + QStringLiteral(", state: ") + state +
           QStringLiteral(")");
}

QCoro::Task<std::vector<HdmiSource>> HdmiInputService::listSources()
{
    co_return std::vector<HdmiSource>{};
}

QCoro::Task<Json> HdmiInputService::getDiagnostics()
{
    Json diagnostics = Json::object();
    diagnostics["supported"] = false;
    co_return diagnostics;
}

std::optional<HdmiSource> HdmiInputService::pickSource(const std::vector<HdmiSource> &sources, std::optional<int> port,
                                                       const std::optional<QString> &sourceId)
{
    if (sourceId && !sourceId->isEmpty()) {
        for (const HdmiSource &source : sources) {
            if (source.id == *sourceId)
                return source;
        }
        return std::nullopt;
    }
    std::vector<HdmiSource> usable;
    for (const HdmiSource &source : sources) {
        if (source.isUsable() && (!port || source.port == port))
            usable.push_back(source);
    }
    std::stable_sort(usable.begin(), usable.end(), [](const HdmiSource &a, const HdmiSource &b) {
        if (a.aux.has_value() != b.aux.has_value())
            return !a.aux.has_value();
        const bool aConnected = a.state == QLatin1String("connected");
        const bool bConnected = b.state == QLatin1String("connected");
        return aConnected && !bConnected;
    });
    if (usable.empty())
        return std::nullopt;
    return usable.front();
}

HdmiInputController::HdmiInputController(HdmiInputService *service, PreferenceStore *store, Clock *clock,
                                         QObject *parent)
    : QObject(parent), m_service(service), m_store(store), m_clock(clock)
{
    if (!m_service)
        m_service = new HdmiInputService(this);
}

HdmiInputController &HdmiInputController::instance()
{
    static HdmiInputController *controller = new HdmiInputController(nullptr, nullptr, nullptr);
    return *controller;
}

PreferenceStore *HdmiInputController::store() const
{
    return m_store ? m_store : PreferenceStore::instance();
}

void HdmiInputController::setPanelOpen(bool open)
{
    if (m_panelOpen == open)
        return;
    m_panelOpen = open;
    Q_EMIT panelOpenChanged();
}

void HdmiInputController::registerElement()
{
    ++m_elementCount;
    if (m_elementCount != 1)
        return;
    m_sourceChanges = connect(m_service, &HdmiInputService::sourceChanges, this, [this] {
        addLog(QStringLiteral("Input change reported by the device"));
        UncaughtErrors::runDetached(reload());
    });
    UncaughtErrors::runDetached(loadSelection());
    UncaughtErrors::runDetached(reload());
    QMetaObject::invokeMethod(this, &HdmiInputController::changed, Qt::QueuedConnection);
}

void HdmiInputController::unregisterElement()
{
    if (m_elementCount == 0)
        return;
    --m_elementCount;
    if (m_elementCount != 0)
        return;
    disconnect(m_sourceChanges);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_elementCount != 0)
                return;
            m_shownSource.reset();
            m_status = QStringLiteral("waiting");
            setPanelOpen(false);
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> HdmiInputController::reload()
{
    const QPointer<HdmiInputController> self(this);
    std::vector<HdmiSource> sources = co_await m_service->listSources();
    if (!self)
        co_return;
    m_sources = std::move(sources);
    Json diagnostics = co_await m_service->getDiagnostics();
    if (!self)
        co_return;
    m_diagnostics = std::move(diagnostics);
    QString line = QStringLiteral("Found ") + QString::number(m_sources.size()) + QStringLiteral(" HDMI source(s)");
    if (!m_sources.empty()) {
        QStringList parts;
        for (const HdmiSource &source : m_sources)
            parts << source.name + QStringLiteral(" [") + source.state + QStringLiteral("]");
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    }
    addLog(line);
}

QCoro::Task<> HdmiInputController::loadSelection()
{
    try {
        PreferenceStore *preferences = store();
        if (!preferences)
            co_return;
        const std::optional<QString> stored = preferences->getString(QString::fromLatin1(kSelectionKey));
        if (stored != m_selectedSourceId) {
            m_selectedSourceId = stored;
            Q_EMIT changed();
        }
    } catch (const std::exception &) {
        // The choice held in memory stands.
    }
    co_return;
}

QCoro::Task<> HdmiInputController::select(std::optional<QString> id, QString label)
{
    if (id == m_selectedSourceId)
        co_return;
    m_selectedSourceId = id;
    addLog(QStringLiteral("Selected ") + label);
    try {
        if (PreferenceStore *preferences = store()) {
            const QString key = QString::fromLatin1(kSelectionKey);
            // A store that cannot write leaves the choice in memory only.
            if (id)
                preferences->setString(key, *id);
            else
                preferences->remove(key);
        }
    } catch (const std::exception &) {
        // As above.
    }
}

void HdmiInputController::reportState(const std::optional<HdmiSource> &source, const QString &status)
{
    const std::optional<QString> newId = source ? std::optional<QString>(source->id) : std::nullopt;
    const std::optional<QString> shownId = m_shownSource ? std::optional<QString>(m_shownSource->id) : std::nullopt;
    if (newId == shownId && status == m_status)
        return;
    m_shownSource = source;
    m_status = status;
    if (!source)
        addLog(QStringLiteral("No source to show (") + status + QStringLiteral(")"));
    else
        addLog(source->name + QStringLiteral(": ") + status);
}

void HdmiInputController::addLog(const QString &text)
{
    const QDateTime now = (m_clock ? m_clock : Clock::instance())->now();
    m_log.prepend(now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text);
    while (m_log.size() > kMaxLogLines)
        m_log.removeLast();
    safePrint(QStringLiteral("📺 HDMI: ") + text, 3);
    Q_EMIT changed();
}

QString HdmiInputController::report() const
{
    Json report = Json::object();
    report["selectedSourceId"] = m_selectedSourceId ? Json(m_selectedSourceId->toStdString()) : Json();
    report["shownSource"] = m_shownSource ? Json(m_shownSource->text().toStdString()) : Json();
    report["status"] = m_status.toStdString();
    report["diagnostics"] = m_diagnostics;
    Json lines = Json::array();
    for (const QString &line : m_log)
        lines.push_back(line.toStdString());
    report["log"] = std::move(lines);
    return QString::fromStdString(report.dump(2, ' ', false, Json::error_handler_t::replace));
}
