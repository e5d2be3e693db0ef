#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// The order board's configuration, read once from the assigned object's `config` and never changed
// afterwards. Every key is optional and null counts as missing; a value of the wrong kind where an
// object, a number or a boolean belongs is logged by its key (never its value) and takes the default.

enum class OrderStatusAuthType { none, bearer, basic, apiKey };
enum class OrderStatusAuthLocation { header, query };
enum class OrderStatusBackgroundType { solid, gradient, image };

struct OrderStatusKeyValue {
    QString key;
    QString value;
    bool enabled = true;

    static OrderStatusKeyValue fromJson(const nlohmann::ordered_json &map);
    // Objects of a list, in order, without those whose key is exactly ""; anything else is empty.
    static QList<OrderStatusKeyValue> listFromJson(const nlohmann::ordered_json &value);
};

struct OrderStatusBodyConfig {
    QList<OrderStatusKeyValue> fields;
    QString json;

    static OrderStatusBodyConfig fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusAuthConfig {
    OrderStatusAuthType type = OrderStatusAuthType::none;
    QString token;
    QString username;
    QString password;
    QString keyName;
    QString keyValue;
    OrderStatusAuthLocation keyLocation = OrderStatusAuthLocation::header;

    static OrderStatusAuthConfig fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusApiConfig {
    QString url;
    QString method = QStringLiteral("GET");
    QList<OrderStatusKeyValue> queryParams;
    QList<OrderStatusKeyValue> headers;
    OrderStatusAuthConfig auth;
    OrderStatusBodyConfig body;

    static OrderStatusApiConfig fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusOrdersPaths {
    QString preparingPath;
    QString readyPath;

    static OrderStatusOrdersPaths fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusStages {
    bool preparing = true;
    bool ready = true;

    static OrderStatusStages fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusFontConfig {
    std::optional<QString> fontFamily;
    std::optional<QString> customFontPath;

    static OrderStatusFontConfig fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusTitles {
    QString preparing = QStringLiteral("Preparing");
    QString ready = QStringLiteral("Ready for pick-up");

    static OrderStatusTitles fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusColors {
    QColor title = QColor::fromRgba(0xFF0C0C21);
    QColor divider = QColor::fromRgba(0xFFE0E0E0);
    QColor preparingCard = QColor::fromRgba(0xFFF4F4F5);
    QColor preparingCardText = QColor::fromRgba(0xFF0C0C21);
    QColor readyCard = QColor::fromRgba(0xFF16A34A);
    QColor readyCardText = QColor::fromRgba(0xFFFFFFFF);

    static OrderStatusColors fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusBackgroundConfig {
    OrderStatusBackgroundType type = OrderStatusBackgroundType::solid;
    QString gradientPreset = QStringLiteral("midnight");
    QColor solidColor = QColor::fromRgba(0xFFFFFFFF);
    QString image;
    bool contain = false; // "contain"; otherwise the picture covers the board
    bool tintEnabled = false;
    QColor tintColor = QColor::fromRgba(0xFF000000);
    double tintOpacity = 0.5;

    // The preset's two colours, from the top-left to the bottom-right corner; unknown names give "midnight".
    std::pair<QColor, QColor> gradient() const;

    static OrderStatusBackgroundConfig fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusStyling {
    OrderStatusFontConfig font;
    OrderStatusBackgroundConfig background;
    OrderStatusTitles titles;
    OrderStatusColors colors;

    static OrderStatusStyling fromJson(const nlohmann::ordered_json &map);
};

struct OrderStatusConfig {
    static constexpr qint64 kDefaultRefreshRate = 15000;
    static constexpr qint64 kMaxRefreshRate = 3600000;

    OrderStatusApiConfig api;
    OrderStatusOrdersPaths orders;
    OrderStatusStages stages;
    qint64 refreshRate = kDefaultRefreshRate;
    OrderStatusStyling styling;
    nlohmann::ordered_json announcement = nlohmann::ordered_json::object();

    // The announcement's `type`, lower-cased, is "ring".
    bool announcementRingEnabled() const;

    static OrderStatusConfig fromJson(const nlohmann::ordered_json &map);
};
