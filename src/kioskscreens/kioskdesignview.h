#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "kioskscreens/kioskctx.h"
#include "kioskscreens/kioskfilepickerscreen.h"
#include "kioskscreens/kioskinputstate.h"
#include "kiosk/kioskwidgetstate.h"
#include "render/contentview.h"

namespace kioskscreens {

// The queue kiosk on screen: owns the kiosk's state and draws the screen of its current step (or its
// message) into the stage's canvas, built afresh from a new context on every change.
class KioskDesignView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the kiosk's content view")
    Q_PROPERTY(QString background READ background NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed)
public:
    explicit KioskDesignView(const ContentArgs &args, kiosk::QmsKioskWidgetState::Options options = {},
                             QObject *parent = nullptr);
    ~KioskDesignView() override;

    static QUrl component();

    void update(const ContentArgs &args);
    kiosk::QmsKioskWidgetState *state() const { return m_state; }

    QString background() const;
    bool rightToLeft() const;

    // The stage's canvas the screens go into, and whether the stage is wider than tall.
    Q_INVOKABLE void attach(QQuickItem *canvas, bool landscape);
    Q_INVOKABLE void setLandscape(bool landscape);
    // A finger or pointer went down anywhere on the kiosk.
    Q_INVOKABLE void touch();

    // The screen drawn now, for tests.
    QQuickItem *screen() const { return m_screen; }

Q_SIGNALS:
    void changed();
    // A new screen stands in the canvas.
    void built();

private:
    void scheduleBuild();
    void build();
    KioskCtx context() const;
    QString builtKey() const;
    QQuickItem *buildStep(const KioskCtx &ctx);
    QQuickItem *buildRequiredData(const KioskCtx &ctx);

    kiosk::QmsKioskWidgetState *m_state = nullptr;
    QPointer<QQuickItem> m_canvas;
    QPointer<QQuickItem> m_screen;
    bool m_landscape = false;
    bool m_buildPending = false;
    KioskInputStates m_inputs;
    FilePickerPlace m_filePlace;
    QString m_builtKey;
};

ContentViewType kioskDesignView();
// Registers the kiosk's screens for "qms-kiosk-design".
void registerKioskDesignView();

} // namespace kioskscreens
