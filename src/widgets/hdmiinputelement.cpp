#include "widgets/hdmiinputelement.h"

#include "base/appfunctions.h"
#include "base/uncaughterrors.h"

HdmiInputWidget::HdmiInputWidget(QVariantMap config, HdmiInputService *service, OnState onState, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_service(service), m_onState(std::move(onState))
{
}

std::optional<QString> HdmiInputWidget::configuredSourceId() const
{
    const QString id = m_config.value(QStringLiteral("sourceId")).toString();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::optional<int> HdmiInputWidget::configuredPort() const
{
    bool ok = false;
    const int port = m_config.value(QStringLiteral("hdmiPort")).toString().toInt(&ok, 10);
    return ok ? std::optional<int>(port) : std::nullopt;
}

void HdmiInputWidget::update(const QVariantMap &config)
{
    if (config == m_config)
        return;
    m_config = config;
    UncaughtErrors::runDetached(refresh());
}

QCoro::Task<> HdmiInputWidget::refresh()
{
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    const QPointer<HdmiInputWidget> self(this);
    try {
        co_await doRefresh();
    } catch (...) {
        if (self)
            m_refreshing = false;
        throw;
    }
    if (self)
        m_refreshing = false;
}

QCoro::Task<> HdmiInputWidget::doRefresh()
{
    const QPointer<HdmiInputWidget> self(this);
    if (!m_service)
        co_return;
    const std::vector<HdmiSource> sources = co_await m_service->listSources();
    if (!self)
        co_return;
    const std::optional<HdmiSource> picked =
        HdmiInputService::pickSource(sources, configuredPort(), configuredSourceId());
    // The desktop asks for no camera permission: a camera source counts as allowed.
    const bool denied = false;
    const std::optional<QString> pickedId = picked ? std::optional<QString>(picked->id) : std::nullopt;
    const std::optional<QString> currentId = m_source ? std::optional<QString>(m_source->id) : std::nullopt;
    const bool idDiffers = pickedId != currentId;
    if (!idDiffers && !m_firstRefresh && denied == m_permissionDenied)
        co_return;
    if (idDiffers)
        safePrint(QStringLiteral("📺 HDMI input source: ") + (picked ? picked->text() : QStringLiteral("none")), 3);
    m_firstRefresh = false;
    m_permissionDenied = denied;
    if (idDiffers)
        m_status = QStringLiteral("connecting");
    m_source = picked;
    Q_EMIT stateChanged();
    if (m_onState)
        m_onState(picked, picked ? m_status : QStringLiteral("waiting"));
}

HdmiInputElement::HdmiInputElement(HdmiInputController *controller, QObject *parent)
    : QObject(parent), m_controller(controller ? controller : &HdmiInputController::instance())
{
    m_selected = m_controller->selectedSourceId();
    m_controller->registerElement();
    connect(m_controller.data(), &HdmiInputController::changed, this, [this] {
        if (m_controller->selectedSourceId() == m_selected)
            return;
        m_selected = m_controller->selectedSourceId();
        build();
    });
    build();
}

HdmiInputElement::~HdmiInputElement()
{
    if (m_controller) {
        disconnect(m_controller.data(), nullptr, this, nullptr);
        m_controller->unregisterElement();
    }
}

QUrl HdmiInputElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/HdmiInputView.qml"));
}

QString HdmiInputElement::widgetKey() const
{
    return QStringLiteral("hdmi_element_") + m_selected.value_or(QStringLiteral("auto"));
}

void HdmiInputElement::build()
{
    QVariantMap config;
    if (m_selected)
        config.insert(QStringLiteral("sourceId"), *m_selected);
    HdmiInputWidget *old = m_widget;
    const QPointer<HdmiInputController> controller = m_controller;
    m_widget = new HdmiInputWidget(
        config, controller ? controller->service() : nullptr,
        [controller](const std::optional<HdmiSource> &source, const QString &status) {
            if (controller)
                controller->reportState(source, status);
        },
        this);
    Q_EMIT widgetChanged();
    if (old)
        old->deleteLater();
}
