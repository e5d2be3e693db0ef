/*
 * Turns the text of an HLS master playlist into a list of variants in playlist order. parse()
 * pairs a stream tag with the address line after it, splits the tag with parseAttributeList() and
 * reads its numbers with the strict decimal readers. An entry needs an address, a resolution and
 * an acceptable URL to be kept; its other attributes fall back to zero, empty or no value.
 */
#include "capability/hlsvariantparser.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kStreamInf = QStringLiteral("#EXT-X-STREAM-INF");
const QString kStreamInfTag = QStringLiteral("#EXT-X-STREAM-INF:");

bool isNetworkScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

nlohmann::ordered_json HlsVariant::toJson() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Only the percent-encoded path is written, without host or query. The two optional numbers
    // become JSON null when absent.
    j["path"] = uri.path(QUrl::FullyEncoded).toStdString();
    j["width"] = width;
    j["height"] = height;
    j["bandwidth"] = bandwidth;
    j["averageBandwidth"] = averageBandwidth ? nlohmann::ordered_json(*averageBandwidth) : nullptr;
    j["codecs"] = codecs.toStdString();
    j["frameRate"] = frameRate ? nlohmann::ordered_json(*frameRate) : nullptr;
    return j;
}

QString HlsVariant::toString() const
{
    return QStringLiteral("HlsVariant(%1x%2, bandwidth=%3, codecs=%4)")
        .arg(width)
        .arg(height)
        .arg(bandwidth)
        .arg(codecs);
}

std::optional<qint64> HlsVariantParser::parseDecimalInteger(const QString &text)
{
    // toLongLong() skips surrounding whitespace, so the pattern turns down input such as " 12"
    // first. A digit run too large for 64 bits passes the pattern and is caught by the ok flag.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> HlsVariantParser::parseDecimalNumber(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

QMap<QString, QString> HlsVariantParser::parseAttributeList(const QString &text)
{
    QStringList items;
    QString current;
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            // A comma inside quotes belongs to the value: BANDWIDTH=1,CODECS="a,b" splits into two
            // items, not three. The quotes stay in the item for now and are stripped once the name
            // is split off.
            inQuotes = !inQuotes;
            current += c;
        } else if (c == QLatin1Char(',') && !inQuotes) {
            items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        items.append(current);

    QMap<QString, QString> attributes;
    for (const QString &item : std::as_const(items)) {
        // Splits at the first "=", so a value may contain more of them.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = item.left(eq).trimmed();
        QString value = item.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // A repeated name replaces the earlier value.
        attributes.insert(name, value);
    }
    return attributes;
}

QList<HlsVariant> HlsVariantParser::parse(const QString &playlistText, const QUrl &masterUri)
{
    static const QRegularExpression resolutionPattern(QStringLiteral("^([0-9]+)x([0-9]+)$"));

    QStringList lines = playlistText.split(QLatin1Char('\n'));
    // Trimming also drops the "\r" of CRLF playlists, which would otherwise end up in the address.
    for (QString &line : lines)
        line = line.trimmed();

    QList<HlsVariant> variants;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!line.startsWith(kStreamInfTag))
            continue;

        QString address;
        // The address is the first line after the tag that is neither blank nor a "#" line.
        // Meeting another stream tag first means this one has no address, so it is dropped instead
        // of taking the next entry's.
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QString &next = lines.at(j);
            if (next.isEmpty())
                continue;
            if (next.startsWith(kStreamInf))
                break;
            if (next.startsWith(QLatin1Char('#')))
                continue;
            address = next;
            break;
        }
        if (address.isEmpty())
            continue;

        const QMap<QString, QString> attributes = parseAttributeList(line.mid(kStreamInfTag.size()));
        const auto resolution = resolutionPattern.match(attributes.value(QStringLiteral("RESOLUTION")));
        // Without a WIDTHxHEIGHT resolution, as with an audio-only stream, the entry is left out.
        if (!resolution.hasMatch())
            continue;
        bool widthOk = false;
        bool heightOk = false;
        const qint64 width = resolution.captured(1).toLongLong(&widthOk);
        const qint64 height = resolution.captured(2).toLongLong(&heightOk);
        // The pattern alone lets through "0x0" and digit runs that overflow 64 bits; both are
        // refused here.
        if (!widthOk || !heightOk || width < 1 || height < 1)
            continue;

        const QUrl reference(address);
        if (!reference.isValid())
            continue;
        // A relative address is taken from the master's folder: "720/index.m3u8" under
        // /live/master.m3u8 becomes /live/720/index.m3u8. An absolute one replaces the master's
        // address altogether.
        const QUrl resolved = masterUri.resolved(reference);
        if (!resolved.isValid())
            continue;
        // A playlist fetched from the network may not point the player at a local file or another
        // non-network scheme.
        if (!isNetworkScheme(resolved.scheme()) && resolved.scheme() != masterUri.scheme())
            continue;

        HlsVariant v;
        v.uri = resolved;
        v.width = width;
        v.height = height;
        v.bandwidth = parseDecimalInteger(attributes.value(QStringLiteral("BANDWIDTH"))).value_or(0);
        v.averageBandwidth = parseDecimalInteger(attributes.value(QStringLiteral("AVERAGE-BANDWIDTH")));
        v.codecs = attributes.value(QStringLiteral("CODECS"));
        v.frameRate = parseDecimalNumber(attributes.value(QStringLiteral("FRAME-RATE")));
        variants.append(v);
    }
    return variants;
}
