#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widgets/hdmiinputcontroller.h"

// The view of one input: shows the picked source, or here, where nothing captures, the message.
class HdmiInputWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the HDMI element")
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
public:
    using OnState = std::function<void(const std::optional<HdmiSource> &, const QString &)>;
    HdmiInputWidget(QVariantMap config, HdmiInputService *service, OnState onState, QObject *parent = nullptr);

    static QString message() { return QStringLiteral("HDMI input is only supported on Android devices"); }
    QString status() const { return m_status; }
    const std::optional<HdmiSource> &source() const { return m_source; }
    std::optional<QString> configuredSourceId() const;
    std::optional<int> configuredPort() const;
    // A new configuration refreshes only when it differs entry by entry.
    void update(const QVariantMap &config);
    QCoro::Task<> refresh();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> doRefresh();

    QVariantMap m_config;
    QPointer<HdmiInputService> m_service;
    OnState m_onState;
    std::optional<HdmiSource> m_source;
    QString m_status = QStringLiteral("connecting");
    bool m_firstRefresh = true;
    bool m_permissionDenied = false;
    bool m_refreshing = false;
};

// A template's HDMI input box: follows the controller's chosen source, and a new choice gives the
// element a fresh view under a new key.
class HdmiInputElement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template")
    Q_PROPERTY(QString widgetKey READ widgetKey NOTIFY widgetChanged)
    Q_PROPERTY(HdmiInputWidget *widget READ widget NOTIFY widgetChanged)
public:
    // controller nullptr: the process-wide one.
    explicit HdmiInputElement(HdmiInputController *controller = nullptr, QObject *parent = nullptr);
    ~HdmiInputElement() override;

    static QUrl component();
    QString widgetKey() const;
    HdmiInputWidget *widget() const { return m_widget; }
    std::optional<QString> selectedSourceId() const { return m_selected; }

Q_SIGNALS:
    void widgetChanged();

private:
    void build();

    QPointer<HdmiInputController> m_controller;
    std::optional<QString> m_selected;
    HdmiInputWidget *m_widget = nullptr;
};
