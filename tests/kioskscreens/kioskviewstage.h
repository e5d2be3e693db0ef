#pragma once

// The kiosk's content view in a window of its own, the way the dispatcher shows it: the view tests of the
// kiosk screens share it.

#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include <nlohmann/json.hpp>

#include "kioskscreens/kioskdesignview.h"

namespace kioskscreenstest {

// JSON written with single quotes.
inline nlohmann::ordered_json dq(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return nlohmann::ordered_json::parse(bytes.toStdString());
}

struct KioskViewStage {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<kioskscreens::KioskDesignView> view;
    std::unique_ptr<QQuickItem> stage;

    // A "qms-kiosk-design" object with this kiosk configuration, shown in a window of this size.
    void show(kiosk::QmsKioskWidgetState::Options options, const nlohmann::ordered_json &configuration,
              const QSize &size)
    {
        ContentArgs content;
        content.objectType = QStringLiteral("qms-kiosk-design");
        content.object = dq("{'publishedRefId': 'p-1', 'content': {}}");
        content.object["content"]["configuration"] = configuration;
        content.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("8080")};
        view = std::make_unique<kioskscreens::KioskDesignView>(content, std::move(options));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QQmlComponent component(&engine, kioskscreens::KioskDesignView::component());
        QVariantMap properties{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(view.get())}};
        stage.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        QVERIFY2(stage, qPrintable(component.errorString()));
        stage->setParentItem(window->contentItem());
        stage->setSize(size);
        window->show();
    }

    // The screens' callbacks reach into the view's state: the stage goes first.
    void reset()
    {
        stage.reset();
        window.reset();
        view.reset();
    }

    kiosk::KioskStepMachine *machine() const { return view->state()->machine(); }
};

} // namespace kioskscreenstest
