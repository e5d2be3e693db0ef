/*
 * Builds the JSON of a product catalogue widget from a CatalogueMenu, and makes plain-colour video
 * clips with ffmpeg. catalogueWidget() wraps catalogueConfig(), which generates the categories and
 * dishes by counting, so the same menu gives the same JSON each time. The background helpers
 * produce the theme object that a caller can put in the menu's background.
 */
#include "cataloguemenu.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using Json = nlohmann::ordered_json;

namespace {

// Gives six upper-case digits without the leading #, so pure red is FF0000; any alpha is lost.
std::string hex(const QColor &colour)
{
    return colour.name(QColor::HexRgb).mid(1).toUpper().toStdString();
}

// Names count from 1 but itemOrder from 0. A rotating dish has four sizes and no itemPrice: index
// 4 gives S at 4.5 + 0 + 1 = 5.5 and XL at 8.5.
Json product(int category, int index, bool rotating)
{
    Json item;
    item["itemName"] = QStringLiteral("Dish %1.%2").arg(category + 1).arg(index + 1).toStdString();
    item["itemOrder"] = index;
    item["description"] = "Fresh and seasonal";
    if (rotating) {
        item["pricingMode"] = "variations";
        Json sizes = Json::array();
        const char *labels[] = {"S", "M", "L", "XL"};
        for (int size = 0; size < 4; ++size)
            sizes.push_back({{"size", labels[size]}, {"price", 4.5 + size + index % 3}});
        item["variations"] = sizes;
    } else {
        item["itemPrice"] = 6.5 + (index % 5);
    }
    return item;
}

} // namespace

Json colourBackground(const QColor &colour)
{
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    return {{"backgroundDesign", "color"}, {"backgroundColor", hex(colour)}};
}

Json gradientBackground(const QColor &left, const QColor &right)
{
    return {{"backgroundDesign", "gradient"}, {"gradientStart", hex(left)}, {"gradientEnd", hex(right)}};
}

Json pictureBackground(const QString &path, const QColor &fill)
{
    return {{"backgroundDesign", "image"}, {"backgroundColor", hex(fill)}, {"backgroundImage", path.toStdString()}};
}

Json videoBackground(const QString &path, const QColor &fill)
{
    return {{"backgroundDesign", "video"}, {"backgroundColor", hex(fill)}, {"backgroundVideo", path.toStdString()}};
}

Json catalogueConfig(const CatalogueMenu &menu)
{
    Json config = Json::object();
    if (!menu.withDayParts) {
        config["dayParts"] = Json::array();
        return config;
    }
    Json categories = Json::array();
    // Counts down across categories, not within each one. With 3 rotating prices and 2 products
    // per category, both dishes of the first category and the first of the second get sizes.
    int rotatingLeft = menu.rotatingPrices;
    for (int c = 0; c < menu.categories; ++c) {
        Json items = Json::array();
        for (int p = 0; p < menu.productsPerCategory; ++p)
            items.push_back(product(c, p, rotatingLeft-- > 0));
        categories.push_back({{"categoryName", QStringLiteral("Category %1").arg(c + 1).toStdString()},
                              {"categoryOrder", c},
                              {"items", items}});
    }
    // A background that was never set is not an object, so the theme is then written as an empty
    // object.
    Json theme = menu.background.is_object() ? menu.background : Json::object();
    Json design;
    design["displayType"] = menu.displayType.toStdString();
    design["columns"] = menu.columns;
    design["direction"] = menu.direction.toStdString();
    design["theme"] = theme;
    design["pagesAndRotations"] = {{"timeOnEachPage", menu.timeOnEachPage}, {"pageIndicator", menu.pageIndicator}};
    Json part;
    part["partId"] = 1;
    part["partContent"] = {{"title", menu.title.toStdString()}, {"categories", categories}};
    part["partDesign"] = design;
    config["dayParts"] = Json::array({part});
    return config;
}

Json catalogueWidget(const CatalogueMenu &menu)
{
    Json widget;
    widget["type"] = "productcatalog";
    widget["name"] = menu.title.toStdString();
    widget["publishedRefId"] = menu.publishedRefId.toStdString();
    widget["config"] = catalogueConfig(menu);
    return widget;
}

// Returns an empty string on success and a message otherwise. It blocks the caller for up to two
// minutes while ffmpeg runs.
QString makeBackgroundClip(const QString &folder, const QString &file, const QList<QColor> &colours, int secondsEach)
{
    if (colours.isEmpty() || secondsEach <= 0)
        return QStringLiteral("no colours");
    QDir().mkpath(folder);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    QString inputs;
    // One generated input per colour, joined in order below. Two colours of 3 seconds give
    // [0:v][1:v]concat=n=2:v=1:a=0[v], a silent clip of 6 seconds.
    for (qsizetype i = 0; i < colours.size(); ++i) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("color=c=0x%1:s=1920x1080:r=30:d=%2")
                         .arg(colours.at(i).name(QColor::HexRgb).mid(1))
                         .arg(secondsEach);
        inputs += QStringLiteral("[%1:v]").arg(i);
    }
    arguments << QStringLiteral("-filter_complex")
              << inputs + QStringLiteral("concat=n=%1:v=1:a=0[v]").arg(colours.size()) << QStringLiteral("-map")
              << QStringLiteral("[v]") << QStringLiteral("-an") << QStringLiteral("-c:v") << QStringLiteral("libx264")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-g") << QStringLiteral("30")
              << file;
    QProcess process;
    // A relative file name is written inside the folder, which is where the final check looks for
    // it.
    process.setWorkingDirectory(folder);
    // ffmpeg reports errors on standard error; merging the channels lets readAll() return them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), arguments);
    // This is also false when ffmpeg could not be started.
    if (!process.waitForFinished(120'000))
        return QStringLiteral("ffmpeg did not finish");
    if (process.exitCode() != 0)
        return QString::fromUtf8(process.readAll());
    return QFile::exists(QDir(folder).filePath(file)) ? QString() : QStringLiteral("ffmpeg wrote no file");
}
