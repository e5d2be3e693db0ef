// CSS colour, gradient and shadow texts of a design, read by every reader and painted small.

#include <QImage>
#include <QPainter>

#include "core/csscolors.h"
#include "fuzzinput.h"
#include "render/elementstyle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Malformed UTF-8 turns into replacement characters here, so the string handed to the JSON
    // constructors below is valid text.
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    (void)parseCssColorValue(text);
    (void)parseBoxShadow(text);
    (void)parseCssShadow(nlohmann::ordered_json(text.toStdString()));
    (void)parseCssColor(nlohmann::ordered_json(text.toStdString()));
    // Every box size tests the parsing, but widths 0 and 1 fall below the limit of 2, so only the
    // 200 by 100 gradient is painted.
    for (const QSizeF box : {QSizeF(200, 100), QSizeF(0, 50), QSizeF(1, 1)}) {
        const auto gradient = parseCssGradient(text, box);
        if (!gradient || box.width() < 2)
            continue;
        QImage image(16, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.fillRect(image.rect(), gradient->brushFor(QRectF(0, 0, 16, 8)));
    }
    return 0;
}
