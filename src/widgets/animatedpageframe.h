#pragma once

#include <QString>

#include "widgets/animatedtext.h"

// What every animated-text page shares: the head, the style frame and the script frame.
struct AnimatedPageParts {
    bool fontLinks = true;
    // Scrolling rows stack in a column.
    bool column = false;
    QString effectCss;
    QString body;
    // The effect's code, after the page's helpers (isRtl, graphemes, blankRuns, frames).
    QString script;
};

QString animatedPageFrame(const AnimatedPageParts &parts, const AnimatedTextView &view, const WebFontHosts &fonts);

// The text container's class attribute: the effect's class and the view's extra class, if any.
QString animatedClass(const QString &effectClass, const AnimatedTextView &view);

QString circularTextPage(const CircularText &effect, const AnimatedTextView &view, double discPx,
                         const WebFontHosts &fonts);
QString curvedLoopPage(const CurvedLoop &effect, const AnimatedTextView &view, double bandPx,
                       const WebFontHosts &fonts);
QString rotatingTextPage(const RotatingText &effect, const AnimatedTextView &view, const WebFontHosts &fonts);
QString scrollingVelocityPage(const ScrollingVelocity &effect, const AnimatedTextView &view, const WebFontHosts &fonts);
QString blurTextPage(const BlurText &effect, const AnimatedTextView &view, const WebFontHosts &fonts);
QString splitTextPage(const SplitText &effect, const AnimatedTextView &view, const WebFontHosts &fonts);
QString textTypePage(const TextType &effect, const AnimatedTextView &view, const WebFontHosts &fonts);
QString trueFocusPage(const TrueFocus &effect, const AnimatedTextView &view, const WebFontHosts &fonts);
