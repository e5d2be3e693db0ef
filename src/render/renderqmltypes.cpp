/*
 * Registers the three status screen types in the QML module Vitrana.Render 1.0, at application
 * start-up or by direct call; a static flag makes every call after the first return early.
 */
#include "render/renderqmltypes.h"

#include <QCoreApplication>
#include <QtQml/qqml.h>

#include "render/statusindicators.h"
#include "render/statusscreenmodel.h"

void registerRenderQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const char *uri = "Vitrana.Render";
    qmlRegisterType<StatusScreenModel>(uri, 1, 0, "StatusScreenModel");
    qmlRegisterType<StatusSpinner>(uri, 1, 0, "StatusSpinner");
    qmlRegisterType<StatusErrorIcon>(uri, 1, 0, "StatusErrorIcon");
}

Q_COREAPP_STARTUP_FUNCTION(registerRenderQmlTypes)
