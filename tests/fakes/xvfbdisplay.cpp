#include "xvfbdisplay.h"

#include <QDeadlineTimer>

bool XvfbDisplay::start()
{
    stop();
    m_server.setProgram(QStringLiteral("Xvfb"));
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"),
                           // Without it the server resets when its last client leaves, and a
                           // client connecting during that reset is refused.
                           QStringLiteral("-noreset")});
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start();
    if (!m_server.waitForStarted(5'000))
        return false;
    // The server writes its number once it accepts clients.
    QByteArray number;
    QDeadlineTimer deadline(15'000);
    while (!number.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    bool ok = false;
    number.trimmed().toInt(&ok);
    if (!ok) {
        stop();
        return false;
    }
    m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

void XvfbDisplay::stop()
{
    m_name.clear();
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5'000))
        m_server.kill();
    m_server.waitForFinished(5'000);
}
