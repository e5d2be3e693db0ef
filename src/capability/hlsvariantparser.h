#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

#include <nlohmann/json.hpp>

// One variant stream of an HLS master playlist.
struct HlsVariant {
    QUrl uri; // resolved against the master playlist's address
    qint64 width = 0;
    qint64 height = 0;
    qint64 bandwidth = 0; // bits per second; 0 when missing or unreadable
    std::optional<qint64> averageBandwidth;
    QString codecs;
    std::optional<double> frameRate;

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const HlsVariant &) const = default;
};

// Reads the variant list of a master playlist. Does no I/O and never fails: entries it cannot use
// are left out.
class HlsVariantParser {
public:
    static QList<HlsVariant> parse(const QString &playlistText, const QUrl &masterUri);

    // Attribute list of a tag ("BANDWIDTH=1,CODECS=\"a,b\""); quoted values lose their quotes.
    static QMap<QString, QString> parseAttributeList(const QString &text);

    // Strict decimal readers; anything else gives nothing.
    static std::optional<qint64> parseDecimalInteger(const QString &text);
    static std::optional<double> parseDecimalNumber(const QString &text);
};
