#pragma once

// Menu boards for the tests and benchmarks of the catalogue: a "productcatalog" widget object built
// from a few figures, its backgrounds, and the silent full-HD clip a video background loops.

#include <QColor>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

struct CatalogueMenu {
    int categories = 3;
    int productsPerCategory = 4;
    // 0: the board chooses.
    int columns = 2;
    QString displayType = QStringLiteral("with-images");
    QString direction = QStringLiteral("LTR");
    int timeOnEachPage = 15;
    bool pageIndicator = true;
    // The first this many products have four sizes, which take turns.
    int rotatingPrices = 0;
    // Theme keys of the background (see the helpers below); none: the default white.
    nlohmann::ordered_json background = nlohmann::ordered_json::object();
    // False: a configuration without day parts, the empty board.
    bool withDayParts = true;
    QString title = QStringLiteral("Menu");
    QString publishedRefId = QStringLiteral("ref-menu");
};

nlohmann::ordered_json colourBackground(const QColor &colour);
// From the left edge to the right one.
nlohmann::ordered_json gradientBackground(const QColor &left, const QColor &right);
nlohmann::ordered_json pictureBackground(const QString &path, const QColor &fill = Qt::white);
nlohmann::ordered_json videoBackground(const QString &path, const QColor &fill = Qt::white);

// The "config" entry of the widget.
nlohmann::ordered_json catalogueConfig(const CatalogueMenu &menu);
// The widget object: "type" "productcatalog", "publishedRefId", "config".
nlohmann::ordered_json catalogueWidget(const CatalogueMenu &menu);

// A silent 1920x1080 H.264 clip at 30 frames/s of these colours in turn, each `secondsEach` long,
// written to folder/file with ffmpeg. Empty when it was made, else what went wrong.
QString makeBackgroundClip(const QString &folder, const QString &file, const QList<QColor> &colours, int secondsEach);
