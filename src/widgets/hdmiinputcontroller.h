#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class Clock;
class PreferenceStore;

enum class HdmiSourceType { hdmi, camera, other };
QString hdmiSourceTypeText(HdmiSourceType type);

// One capture source.
struct HdmiSource {
    QString id;
    HdmiSourceType type = HdmiSourceType::hdmi;
    QString name;
    std::optional<int> port;
    QString state;
    // Whatever the capture side attaches; only its presence matters here.
    std::optional<nlohmann::ordered_json> aux;

    bool isUsable() const { return state == QLatin1String("connected") || state == QLatin1String("unknown"); }
    QString text() const;
};

// The capture side. This player has no capture: no sources, unsupported, no changes.
class HdmiInputService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<std::vector<HdmiSource>> listSources();
    virtual QCoro::Task<nlohmann::ordered_json> getDiagnostics();

    // The source a view shows: the configured id first, whatever its state; else a usable one on the
    // configured port, those without extras and those connected first.
    static std::optional<HdmiSource> pickSource(const std::vector<HdmiSource> &sources, std::optional<int> port,
                                                const std::optional<QString> &sourceId);

Q_SIGNALS:
    // An input came or went.
    void sourceChanges();
};

// The HDMI input state of the whole process: the elements on screen, the chosen source, what is shown,
// a diagnostic log, and the panel's open flag.
class HdmiInputController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one for the process")
    Q_PROPERTY(bool panelOpen READ panelOpen WRITE setPanelOpen NOTIFY panelOpenChanged)
    Q_PROPERTY(int elementCount READ elementCount NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString report READ report NOTIFY changed)
    Q_PROPERTY(QStringList log READ log NOTIFY changed)
public:
    static constexpr const char *kSelectionKey = "hdmi_input_selected_source_id";
    static constexpr int kMaxLogLines = 200;

    // store nullptr: PreferenceStore::instance() at each use.
    HdmiInputController(HdmiInputService *service, PreferenceStore *store, Clock *clock, QObject *parent = nullptr);

    // Made on first use, never released.
    static HdmiInputController &instance();

    bool panelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool open);
    int elementCount() const { return m_elementCount; }
    const std::vector<HdmiSource> &sources() const { return m_sources; }
    const nlohmann::ordered_json &diagnostics() const { return m_diagnostics; }
    QStringList log() const { return m_log; }
    std::optional<QString> selectedSourceId() const { return m_selectedSourceId; }
    const std::optional<HdmiSource> &shownSource() const { return m_shownSource; }
    QString status() const { return m_status; }
    QString report() const;

    void registerElement();
    void unregisterElement();
    QCoro::Task<> reload();
    QCoro::Task<> select(std::optional<QString> id, QString label);
    void reportState(const std::optional<HdmiSource> &source, const QString &status);
    void addLog(const QString &text);
    HdmiInputService *service() const { return m_service; }

Q_SIGNALS:
    void changed();
    void panelOpenChanged();

private:
    QCoro::Task<> loadSelection();
    PreferenceStore *store() const;

    HdmiInputService *m_service = nullptr;
    PreferenceStore *m_store = nullptr;
    Clock *m_clock = nullptr;
    bool m_panelOpen = false;
    int m_elementCount = 0;
    QMetaObject::Connection m_sourceChanges;
    std::vector<HdmiSource> m_sources;
    nlohmann::ordered_json m_diagnostics = nlohmann::ordered_json::object();
    QStringList m_log;
    std::optional<QString> m_selectedSourceId;
    std::optional<HdmiSource> m_shownSource;
    QString m_status = QStringLiteral("waiting");
};
