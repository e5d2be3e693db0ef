#pragma once

// Makes one of the player's QML modules (Vitrana.<Name>) available to the engines of this program.
// Static libraries carry the module as a static plugin that the program must name once; a shared library
// registers its types as it loads.
#ifdef PLAYER_SHARED_LIBS
#define PLAYER_IMPORT_QML_MODULE(Name) static_assert(true)
#else
#include <QtQml/qqmlextensionplugin.h>
#define PLAYER_IMPORT_QML_MODULE(Name) Q_IMPORT_QML_PLUGIN(Vitrana_##Name##Plugin) static_assert(true)
#endif
