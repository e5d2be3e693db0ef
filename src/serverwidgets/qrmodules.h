#pragma once

#include <QString>

#include <vector>

#include <qrencode.h>

// A text as a QR code's square of modules, row by row, dark as true: 8-bit mode keeps the text exactly as
// it is, in the smallest version that holds it at the given correction level. Empty for an empty text or
// one too long for any version.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;
};
QrModules qrModules(const QString &text, QRecLevel level);
