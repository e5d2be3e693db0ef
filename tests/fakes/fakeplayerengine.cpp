/*
 * Turns each player command into a line of text in one shared log, so that a test can compare both
 * the calls and their order.
 */
#include "fakes/fakeplayerengine.h"

void FakePlayerEngine::open(const QString &s)
{
    source = s;
    calls << QStringLiteral("open ") + s;
}

void FakePlayerEngine::play()
{
    calls << QStringLiteral("play");
}

void FakePlayerEngine::pause()
{
    calls << QStringLiteral("pause");
}

void FakePlayerEngine::seek(double seconds)
{
    // Default number formatting keeps six significant digits: 12.5 is logged as "seek 12.5" and
    // 90.0 as "seek 90".
    calls << QStringLiteral("seek ") + QString::number(seconds);
}

void FakePlayerEngine::stop()
{
    calls << QStringLiteral("stop");
}

bool FakePlayerEngine::setProperty(const QString &name, const QString &value)
{
    // Logged before the refusal check, so refused attempts show up in the log too.
    calls << QStringLiteral("set ") + name + QLatin1Char('=') + value;
    if (refuseProperties)
        return false;
    props.insert(name, value);
    return true;
}
