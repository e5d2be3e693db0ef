#pragma once

// Registers the C++ view types of rendering (StatusScreenModel, StatusSpinner, StatusErrorIcon)
// in the QML module "Vitrana.Render" 1.0. Call it before an engine loads a rendering view; the
// application object's start-up also runs it once this file is linked. Repeated calls do nothing.
void registerRenderQmlTypes();
