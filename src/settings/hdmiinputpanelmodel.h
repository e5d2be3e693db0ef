#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class Clock;
class ClockTimer;
class HdmiInputController;

// What the HDMI input panel shows, read from the one HDMI input controller at every change. It keeps
// nothing of its own apart from the snack bar of the copied report.
class HdmiInputPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main screen")
    Q_PROPERTY(QString showingText READ showingText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString deviceLine READ deviceLine NOTIFY changed)
    Q_PROPERTY(QString liveTvLine READ liveTvLine NOTIFY changed)
    Q_PROPERTY(QString tvInputsHeading READ tvInputsHeading NOTIFY changed)
    Q_PROPERTY(QStringList tvInputs READ tvInputs NOTIFY changed)
    Q_PROPERTY(QString camerasHeading READ camerasHeading NOTIFY changed)
    Q_PROPERTY(QStringList cameras READ cameras NOTIFY changed)
    Q_PROPERTY(QStringList log READ log NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QString snackText READ snackText NOTIFY snackChanged)

public:
    static constexpr const char *kAccent = "#273272";
    static constexpr qint64 kSnackMs = 4000;

    // controller and clock: nullptr means the process-wide one. close is the main screen's.
    HdmiInputPanelModel(HdmiInputController *controller, Clock *clock, std::function<void()> close,
                        QObject *parent = nullptr);

    static QColor statusColorFor(const QString &status);

    QString showingText() const;
    QString statusText() const;
    QColor statusColor() const;
    QVariantList chips() const;
    QString deviceLine() const;
    QString liveTvLine() const;
    QString tvInputsHeading() const;
    QStringList tvInputs() const;
    QString camerasHeading() const;
    QStringList cameras() const;
    QStringList log() const;
    QColor accent() const { return QColor(QString::fromLatin1(kAccent)); }
    QString snackText() const { return m_snackText; }

    Q_INVOKABLE void reload();
    // The chip at index (0 is "Auto"); choosing the selected one changes nothing.
    Q_INVOKABLE void choose(int index);
    // The controller's report on the clipboard.
    Q_INVOKABLE void copyReport();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void snackChanged();

private:
    HdmiInputController &controller() const;
    Clock *clock() const;
    QStringList entries(const char *key) const;

    QPointer<HdmiInputController> m_controller;
    Clock *m_clock = nullptr;
    std::function<void()> m_close;
    QString m_snackText;
    QPointer<ClockTimer> m_snackTimer;
};
