/*
 * Copies libqrencode's result into a plain grid, so the library's own object is freed here.
 */
#include "serverwidgets/qrmodules.h"

QrModules qrModules(const QString &text, QRecLevel level)
{
    QrModules out;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return out;
    if (QRcode *code = QRcode_encodeString8bit(bytes.constData(), 0, level)) {
        out.size = code->width;
        out.dark.resize(size_t(out.size) * size_t(out.size));
        // Bit 0 alone tells dark from light; the higher bits are masked off.
        for (size_t i = 0; i < out.dark.size(); ++i)
            out.dark[i] = (code->data[i] & 1) != 0;
        QRcode_free(code);
    }
    return out;
}
