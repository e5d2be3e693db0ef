#include <QGuiApplication>

extern "C" Q_DECL_EXPORT void vitrana_prepare() {}

extern "C" Q_DECL_EXPORT int vitrana_main(int, char **)
{
    return 0;
}
