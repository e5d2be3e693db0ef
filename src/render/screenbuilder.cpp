/*
 * Turns a status screen kind and a view size into a filled StatusScreenLayout. Each of the four
 * build methods starts from baseLayout, picks a base length a for the orientation, has fillPairing
 * and fillQr or else fillMessage scale their parts from it, and ends in buildStateWrapper, which
 * lays out the logo, version line and toast around the body. Layouts are passed and returned by
 * value and the build methods are const, so builds do not affect one another; the one piece of
 * shared mutable state is the assets root override.
 */
#include "render/screenbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core/appconfig.h"
#include "base/appfunctions.h"

namespace {

// Empty means no override. It is process-wide, so a value set by one test applies to every later
// build until it is cleared.
QString g_assetsRootOverride;

QUrl componentUrl(const char *file)
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/") + QLatin1String(file));
}

// The parts the connect and not-linked screens share: title, subtitle, pill and QR image.
void fillPairing(StatusScreenLayout &layout, qreal a, qreal titleFactor, qreal subtitleFactor)
{
    layout.title = AppConfig::connectScreenTitle();
    layout.titleSize = titleFactor * a;
    layout.titleWeight = 600;
    layout.subtitle = AppConfig::connectScreenSubtitle();
    layout.subtitleSize = subtitleFactor * a;
    // The pill is sized from the code's font, so codeSize has to be set before these lines and
    // pillHeight before pillRadius. With a = 756 the code is 26.46, the pill 52.92 high and its
    // radius 13.23.
    layout.codeSize = 0.035 * a;
    layout.codeWeight = 700;
    layout.codeLetterSpacing = 1.5;
    layout.pillHeight = 2.0 * layout.codeSize;
    layout.pillPaddingH = 1.0 * layout.codeSize;
    layout.pillRadius = 0.25 * layout.pillHeight;
    layout.titleGap = 0.02 * a;
    layout.sectionGap = 0.04 * a;
}

// The pairing QR image beside the code. qrPath comes from the server: an address that may not be
// loaded shows the error icon instead.
void fillQr(StatusScreenLayout &layout, qreal portraitShare, const QString &qrPath)
{
    // Portrait measures against the width and landscape against the height, so portraitShare has
    // no effect in landscape. A 1080 x 1920 view with share 0.5 gives 540; a 1920 x 1080 view
    // gives 237.6 whatever the share.
    layout.qrSide = layout.portrait ? portraitShare * layout.viewWidth : 0.22 * layout.viewHeight;
    layout.qrIndicatorSize = 0.2 * layout.qrSide;
    // Without an address showQr keeps its false default, although both sizes above are already
    // filled.
    if (qrPath.isEmpty())
        return;
    layout.showQr = true;
    const auto url = ScreenBuilder::qrImageUrl(qrPath);
    // A refused address leaves showQr true, so the error icon still has its place, and qrSource
    // becomes an empty URL.
    layout.qrRefused = !url;
    layout.qrSource = url.value_or(QUrl());
}

// The parts the no-registry-id and health-error screens share: one message over a spinner.
void fillMessage(StatusScreenLayout &layout, qreal a, QString message, qreal sizeFactor, int weight, bool muted)
{
    layout.message = std::move(message);
    layout.messageSize = sizeFactor * a;
    layout.messageWeight = weight;
    layout.messageMuted = muted;
    layout.showProgress = true;
    layout.progressSize = 0.05 * a;
    layout.sectionGap = 0.04 * a;
}

// Common start of the four builds. Negative view sizes become 0, so no length derived from them is
// negative. A square view counts as landscape, because portrait needs a height strictly greater
// than the width. Later steps read the clamped sizes and the orientation from the layout rather
// than from view.
StatusScreenLayout baseLayout(StatusScreenKind kind, QSizeF view, const char *component)
{
    StatusScreenLayout layout;
    layout.kind = kind;
    layout.bodyComponent = componentUrl(component);
    layout.viewWidth = qMax<qreal>(0, view.width());
    layout.viewHeight = qMax<qreal>(0, view.height());
    layout.portrait = layout.viewHeight > layout.viewWidth;
    layout.textWidth = 0.85 * layout.viewWidth;
    return layout;
}

} // namespace

// The match is exact and case-sensitive. The fallback is left to the caller:
// StatusScreenModel::rebuild logs an unknown name and shows the connect screen.
std::optional<StatusScreenKind> statusScreenKindFromString(const QString &name)
{
    if (name == QLatin1String("connect"))
        return StatusScreenKind::Connect;
    if (name == QLatin1String("notLinked"))
        return StatusScreenKind::NotLinked;
    if (name == QLatin1String("noRegistryId"))
        return StatusScreenKind::NoRegistryId;
    if (name == QLatin1String("healthError"))
        return StatusScreenKind::HealthError;
    return std::nullopt;
}

// Inverse of statusScreenKindFromString. Leaving out a default case lets the compiler warn about
// an enumerator without a name; the last return only serves values outside the enumerators.
QString statusScreenKindName(StatusScreenKind kind)
{
    switch (kind) {
    case StatusScreenKind::Connect:
        return QStringLiteral("connect");
    case StatusScreenKind::NotLinked:
        return QStringLiteral("notLinked");
    case StatusScreenKind::NoRegistryId:
        return QStringLiteral("noRegistryId");
    case StatusScreenKind::HealthError:
        return QStringLiteral("healthError");
    }
    return QStringLiteral("connect");
}

ScreenBuilder::ScreenBuilder(std::optional<QString> registryId, QString qrPath, QString brandingImage)
    : m_registryId(std::move(registryId)), m_qrPath(std::move(qrPath)), m_brandingImage(std::move(brandingImage))
{
}

StatusScreenLayout ScreenBuilder::buildConnectScreen(QSizeF view) const
{
    StatusScreenLayout layout = baseLayout(StatusScreenKind::Connect, view, "ConnectScreen.qml");
    // Fonts and gaps scale with a. A 1920 x 1080 view gives a = 756 and a title of 34.02; a 1080 x
    // 1920 view gives a = 1080 and a title of 48.6.
    const qreal a = layout.portrait ? layout.viewWidth : 0.7 * layout.viewHeight;
    fillPairing(layout, a, 0.045, 0.03);
    layout.bodyCentred = true;
    // Only ever built with a registration id, so the pill always shows.
    layout.showPill = true;
    layout.code = m_registryId.value_or(QString());
    fillQr(layout, 0.5, m_qrPath);
    // Neither this level nor the toast direction affects the drawing of the body:
    // StatusScreenModel::copyCode reads both when the code is tapped.
    layout.notMountedLevel = 2;
    layout.toastLeftToRight = false;
    return buildStateWrapper(layout);
}

StatusScreenLayout ScreenBuilder::buildNotLinkedScreen(QSizeF view) const
{
    StatusScreenLayout layout = baseLayout(StatusScreenKind::NotLinked, view, "NotLinkedScreen.qml");
    // Slightly smaller than on the connect screen in portrait: a width of 1080 gives a = 972 and a
    // title of 38.88. The landscape base is the same.
    const qreal a = layout.portrait ? 0.9 * layout.viewWidth : 0.7 * layout.viewHeight;
    fillPairing(layout, a, 0.04, 0.025);
    layout.bodyCentred = false;
    layout.topSpace = 0.12 * layout.viewHeight;
    // Presence decides, not content: an id that is present but empty still shows the pill, with no
    // text on it.
    layout.showPill = m_registryId.has_value();
    layout.code = m_registryId.value_or(QString());
    fillQr(layout, 0.4, m_qrPath);
    layout.notMountedLevel = 3;
    layout.toastLeftToRight = true;
    return buildStateWrapper(layout);
}

// Uses neither the registration id nor the QR address, so showPill and showQr keep their false
// defaults.
StatusScreenLayout ScreenBuilder::buildNoRegistryIdScreen(QSizeF view) const
{
    StatusScreenLayout layout = baseLayout(StatusScreenKind::NoRegistryId, view, "NoRegistryIdScreen.qml");
    const qreal a = layout.portrait ? layout.viewWidth : 0.7 * layout.viewHeight;
    layout.bodyCentred = true;
    fillMessage(layout, a, AppConfig::noRegistryMessage(), 0.03, 400, true);
    return buildStateWrapper(layout);
}

StatusScreenLayout ScreenBuilder::buildHealthErrorScreen(QSizeF view) const
{
    StatusScreenLayout layout = baseLayout(StatusScreenKind::HealthError, view, "HealthErrorScreen.qml");
    // Same base length and top space as the not-linked screen, so both bodies start at the same
    // height.
    const qreal a = layout.portrait ? 0.9 * layout.viewWidth : 0.7 * layout.viewHeight;
    layout.bodyCentred = false;
    layout.topSpace = 0.12 * layout.viewHeight;
    fillMessage(layout, a, QString::fromUtf8(kHealthErrorText), 0.04, 600, false);
    return buildStateWrapper(layout);
}

// Expects viewWidth, viewHeight and portrait to be filled already, as baseLayout does; the other
// body fields pass through unchanged. Most frame lengths derive from versionSize, and the toast's
// padding and radius from toastSize, so the order of the assignments matters.
StatusScreenLayout ScreenBuilder::buildStateWrapper(StatusScreenLayout body) const
{
    safePrint(QStringLiteral("🔍 Building state wrapper for tenant: %1, version: %2(%3)")
                  .arg(QLatin1String(kTenant), QLatin1String(kVersionName))
                  .arg(kVersionCode),
              3);
    const qreal w = body.viewWidth;
    const qreal h = body.viewHeight;
    body.brandingHeight = body.portrait ? 0.05 * w : 0.035 * h;
    body.versionSize = body.portrait ? 0.025 * w : 0.02 * h;
    body.versionBoxHeight = 1.4 * body.versionSize;
    body.bottomMargin = 0.8 * body.versionSize;
    body.brandingGap = 0.4 * body.versionSize;
    body.versionLabel = QLatin1String(kVersionName) + QLatin1Char(' ') + AppConfig::productionLable();
    body.toastSize = 1.2 * body.versionSize;
    body.toastPaddingH = 1.2 * body.toastSize;
    body.toastPaddingV = 0.7 * body.toastSize;
    body.toastRadius = 0.3 * body.toastSize;

    // No configured logo leaves no empty strip above the version.
    body.showBranding = !m_brandingImage.isEmpty();
    if (body.showBranding) {
        // A relative image path is resolved against the assets root; QFileInfo ignores that folder
        // when the path is absolute.
        const QFileInfo file(QDir(assetsRoot()), m_brandingImage);
        body.brandingSource = QUrl::fromLocalFile(file.absoluteFilePath());
    }
    // The body gets what the frame leaves over. At 1920 x 1080 with a logo this is 37.8 + 8.64 +
    // 30.24 + 17.28 = 93.96, so the body is 986.04 high; without a logo it is 56.16 and the body
    // grows to 1023.84.
    const qreal frameBottom =
        (body.showBranding ? body.brandingHeight : 0) + body.brandingGap + body.versionBoxHeight + body.bottomMargin;
    body.bodyHeight = qMax<qreal>(0, h - frameBottom);
    body.brandingY = body.bodyHeight;
    body.versionY = body.bodyHeight + (body.showBranding ? body.brandingHeight : 0) + body.brandingGap;
    // Measured from the bottom edge, unlike brandingY and versionY: in the same view with a logo,
    // 93.96 + 8.64 = 102.6.
    body.toastBottomMargin = h - body.bodyHeight + body.brandingGap;
    return body;
}

StatusScreenLayout ScreenBuilder::build(StatusScreenKind kind, QSizeF view) const
{
    switch (kind) {
    case StatusScreenKind::Connect:
        return buildConnectScreen(view);
    case StatusScreenKind::NotLinked:
        return buildNotLinkedScreen(view);
    case StatusScreenKind::NoRegistryId:
        return buildNoRegistryIdScreen(view);
    case StatusScreenKind::HealthError:
        return buildHealthErrorScreen(view);
    }
    return buildConnectScreen(view);
}

std::optional<QUrl> ScreenBuilder::qrImageUrl(const QString &address)
{
    // The address comes from the server: never let it reach local files or resources.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString ScreenBuilder::assetsRoot()
{
    // applicationDirPath needs a living application object, so a caller without one has to set the
    // override first.
    return g_assetsRootOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_assetsRootOverride;
}

void ScreenBuilder::setAssetsRootForTests(const QString &dir)
{
    // An empty dir removes the override.
    g_assetsRootOverride = dir;
}
