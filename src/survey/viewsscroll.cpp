/*
 * Derives a page's scroll hints from its position, content height and viewport height, and keeps
 * only the two flags.
 */
#include "survey/viewsscroll.h"

#include <algorithm>

void SurveyScrollState::update(double contentY, double contentHeight, double viewportHeight)
{
    const bool above = contentY > 1;
    const bool below = contentHeight - viewportHeight - contentY > 1;
    // Signals only a real change, so frequent calls do not re-run bindings.
    if (above == m_moreAbove && below == m_moreBelow)
        return;
    m_moreAbove = above;
    m_moreBelow = below;
    Q_EMIT flagsChanged();
}

double SurveyScrollState::fade(double unit, double viewportHeight)
{
    if (viewportHeight <= 0)
        return 0.15;
    return std::clamp(56 * unit / viewportHeight, 0.03, 0.15);
}

double SurveyScrollState::scrollDownTarget(double contentY, double contentHeight, double viewportHeight)
{
    // Content of 1000 in a viewport of 400 stops at 600; shorter content gives 0.
    const double maximum = std::max(0.0, contentHeight - viewportHeight);
    return std::min(contentY + 0.7 * viewportHeight, maximum);
}
