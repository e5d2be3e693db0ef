/*
 * Keeps one process-wide count of live template views and a flag that is true while the count is
 * above zero; increment and decrement change both together and log them.
 */
#include "render/livetemplatecount.h"

#include "base/appfunctions.h"

#include <QString>

namespace {

int g_templateCount = 0;
bool g_isTemplateActive = false;

void logCount()
{
    safePrint(QStringLiteral("📊 Template count: ") + QString::number(g_templateCount) +
                  QStringLiteral(", isTemplateActive: ") +
                  (g_isTemplateActive ? QStringLiteral("true") : QStringLiteral("false")),
              3);
}

} // namespace

void LiveTemplateCount::incrementTemplateCount()
{
    ++g_templateCount;
    g_isTemplateActive = g_templateCount > 0;
    logCount();
}

void LiveTemplateCount::decrementTemplateCount()
{
    // One decrement too many leaves 0, so the next increment gives 1 and turns the flag on; from
    // -1 it would stay off.
    g_templateCount = g_templateCount > 0 ? g_templateCount - 1 : 0;
    g_isTemplateActive = g_templateCount > 0;
    logCount();
}

bool LiveTemplateCount::isTemplateActive()
{
    return g_isTemplateActive;
}

int LiveTemplateCount::templateCount()
{
    return g_templateCount;
}

void LiveTemplateCount::resetForTest()
{
    g_templateCount = 0;
    g_isTemplateActive = false;
}
