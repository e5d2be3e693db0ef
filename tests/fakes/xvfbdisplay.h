#pragma once

#include <QProcess>
#include <QString>

// An Xvfb of its own (1920x1080x24, no TCP), numbered by the server itself, so a test or bench reads
// a screen that no other run draws on; stopped with the object.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;
    ~XvfbDisplay() { stop(); }

    // False when the server did not come up within 15 s.
    bool start();
    void stop();
    // ":N" once started.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};
