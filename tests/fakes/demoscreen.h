#pragma once

// The demo screen's content: a schedule whose one rotation is a playlist of a picture, a short
// video, a template with a text and a news ticker, a clock widget and a template with a table.
// Its media are made here (Qt and ffmpeg) and served by the fake management server.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

struct DemoContent {
    // The assignment's body, as GET "/screen-assignments/..." gives it.
    nlohmann::ordered_json assignment;
    // The server paths of the files the content names (picture, video, ticker feed).
    QStringList servedPaths;
    // Empty when every file was written, else what went wrong.
    QString error;
};

// Writes the media into folder, which the server at baseUrl serves under prefix ("/demo").
// picturePath: the server path of the picture to show, empty for the demo's own.
DemoContent writeDemoContent(const QString &folder, const QString &prefix, const QString &baseUrl,
                             const QString &picturePath = QString());
