#pragma once

// Raised by the kiosk while its file picker is open or a receipt is with the printing service; the
// main screen keeps its command socket open through pause and resume while it is up.
bool kioskNativeDialogOpen();
void setKioskNativeDialogOpen(bool open);
