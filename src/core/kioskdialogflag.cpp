#include "core/kioskdialogflag.h"

namespace {

bool g_open = false;

} // namespace

bool kioskNativeDialogOpen()
{
    return g_open;
}

void setKioskNativeDialogOpen(bool open)
{
    g_open = open;
}
