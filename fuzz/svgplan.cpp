// An SVG text from a template as the blur-aware view takes it: the layer plan, the compiled layers
// and the composed picture, and the plain picture besides, at small sizes.

#include <QImage>

#include "fuzzinput.h"
#include "media/blurawaresvg.h"
#include "media/svgrender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzinput::bytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    QString error;
    if (const auto plan = SvgBlurPlan::tryBuild(text, &error)) {
        for (const SvgBlurLayer &layer : plan->layers)
            if (layer.kind == SvgBlurLayer::Kind::blur && !(layer.sigma > 0))
                __builtin_trap();
    }
    if (const auto loaded = BlurAwareSvg::loadUncached(text)) {
        BlurAwareSvg::paint(*loaded, QSize(24, 16), SvgFit::contain, &error);
        BlurAwareSvg::paint(*loaded, QSize(9, 31), SvgFit::fill, &error);
    }
    renderSvgImage(bytes, QSize(17, 13), false, &error);
    return 0;
}
