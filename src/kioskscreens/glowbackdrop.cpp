/*
 * Fills the item with a base colour and, in "gradient" mode, paints up to two elliptical glows
 * over it. A background comes in as JSON text or as a parsed section; the text setter decodes and
 * hands over to the section setter, which stores the section, asks for a repaint and emits the
 * change signal. Nothing is worked out ahead: each paint reads the stored section again and
 * derives the glows from the item's current width and height.
 */
#include "kioskscreens/glowbackdrop.h"

#include <QPainter>
#include <QRadialGradient>
#include <QRegularExpression>

#include <cmath>

#include "kiosk/kioskdesign.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"

namespace kioskscreens {

namespace {

QColor parsed(const QString &text)
{
    return kiosk::css(OrderedJson(text.toStdString()));
}

// "25%" gives 25; a piece that does not read as a number counts as 0.
double percent(const QString &piece)
{
    QString p = piece;
    p.remove(QLatin1Char('%'));
    return kiosk::decimalNumber(p).value_or(0);
}

} // namespace

GlowBackdrop::GlowBackdrop(QQuickItem *parent) : KioskPaintedItem(parent) {}

void GlowBackdrop::setBackground(const QString &json)
{
    if (json == m_text)
        return;
    m_text = json;
    const auto value = kiosk::tryJsonDecode(json);
    // Text that does not decode is replaced by an empty section, so the previous background does
    // not linger.
    setBackgroundSection(value ? *value : OrderedJson::object());
}

void GlowBackdrop::setBackgroundSection(const OrderedJson &section)
{
    m_background = kiosk::jmap(section);
    update();
    Q_EMIT changed();
}

void GlowBackdrop::paint(QPainter *painter)
{
    const double W = width(), H = height();
    painter->fillRect(boundingRect(), kiosk::css(kiosk::jget(m_background, QStringLiteral("base")), Qt::white));
    if (kiosk::jget(m_background, QStringLiteral("mode")) != OrderedJson("gradient"))
        return;
    static const QHash<QString, QString> builtIn = {{QStringLiteral("topLeft"), QStringLiteral("0% 0%")},
                                                    {QStringLiteral("topRight"), QStringLiteral("100% 0%")},
                                                    {QStringLiteral("bottomLeft"), QStringLiteral("0% 100%")},
                                                    {QStringLiteral("bottomRight"), QStringLiteral("100% 100%")}};
    painter->setRenderHint(QPainter::Antialiasing);
    for (const char *name : {"lowerGlow", "upperGlow"}) {
        const OrderedJson glow = kiosk::jmap(kiosk::jget(m_background, QString::fromLatin1(name)));
        // Just the JSON value true switches a glow on; a missing value or the string "true" leaves
        // it out.
        if (kiosk::jget(glow, QStringLiteral("enabled")) != OrderedJson(true))
            continue;
        double size = kiosk::jn(glow, QStringLiteral("size")).value_or(50);
        if (size == 0)
            size = 50;
        const double aspect = kiosk::jn(glow, QStringLiteral("aspect")).value_or(0.8);
        // Both radii are percentages, one of the width and one of the height. With size 50 and
        // aspect 0.8, v is 40, so a 1000 by 500 item gets radii of 500 and 200.
        const double v = std::round(aspect * size);
        const double alpha = kiosk::jn(glow, QStringLiteral("alpha")).value_or(0.45);
        const OrderedJson cornerValue = kiosk::jget(glow, QStringLiteral("corner"));
        const QString corner = cornerValue.is_null()
                                   ? QStringLiteral("topLeft")
                                   : (cornerValue.is_string() ? QString::fromStdString(cornerValue.get<std::string>())
                                                              : textForm(cornerValue));
        const OrderedJson own = kiosk::jget(kiosk::jmap(kiosk::jget(glow, QStringLiteral("positions"))),
                                            corner.contains(QLatin1Char('.')) ? QString() : corner);
        QString position = own.is_string() ? QString::fromStdString(own.get<std::string>())
                                           : builtIn.value(corner, QStringLiteral("0% 0%"));
        const QStringList pieces = position.trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
        const double px = percent(pieces.value(0));
        const double py = pieces.size() > 1 ? percent(pieces.value(1)) : 0;
        const double rx = size / 100 * W, ry = v / 100 * H;
        // One sum tests four numbers, as a NaN or infinity in any of them makes it non-finite.
        if (!std::isfinite(px + py + rx + ry) || !(rx > 0) || !(ry > 0))
            continue;
        const OrderedJson color = kiosk::jget(glow, QStringLiteral("color"));
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0.0, parsed(kiosk::withAlpha(color, alpha)));
        // The colour has faded out at 70% of the radius, and the stop just after it keeps the
        // padding beyond transparent.
        gradient.setColorAt(0.7, parsed(kiosk::withAlpha(color, 0)));
        gradient.setColorAt(0.7 + 1e-6, Qt::transparent);
        gradient.setSpread(QGradient::PadSpread);
        // An ellipse: a unit circle's gradient stretched by the two radii about the centre.
        painter->save();
        // The move comes before the stretch, so the centre is given in item pixels and is not
        // multiplied by the radii.
        painter->translate(px / 100 * W, py / 100 * H);
        painter->scale(rx, ry);
        // In units of the radii, so the rectangle reaches 50 radii to each side of the centre.
        painter->fillRect(QRectF(-50, -50, 100, 100), gradient);
        painter->restore();
    }
}

} // namespace kioskscreens
