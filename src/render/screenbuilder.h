#pragma once

#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The status screens that stand in for content until the screen has something to play.
enum class StatusScreenKind { Connect, NotLinked, NoRegistryId, HealthError };

// "connect", "notLinked", "noRegistryId", "healthError"; nullopt for anything else.
std::optional<StatusScreenKind> statusScreenKindFromString(const QString &name);
QString statusScreenKindName(StatusScreenKind kind);

// Everything a status screen view shows for one view size: the texts, the font sizes and
// weights, the boxes, and which parts exist. Sizes are logical pixels.
struct StatusScreenLayout {
    StatusScreenKind kind = StatusScreenKind::Connect;
    QUrl bodyComponent; // the QML body placed inside the frame
    bool portrait = false;
    qreal viewWidth = 0;
    qreal viewHeight = 0;

    // Body. A centred body sits in the middle of its area; the others start topSpace from its top.
    bool bodyCentred = true;
    qreal topSpace = 0;
    qreal textWidth = 0; // wrapping width of every text
    qreal titleGap = 0;  // between title and subtitle
    qreal sectionGap = 0;

    QString title;
    qreal titleSize = 0;
    int titleWeight = 600;
    QString subtitle;
    qreal subtitleSize = 0;

    // The no-registry-id and health-error screens: one message over a progress spinner.
    QString message;
    qreal messageSize = 0;
    int messageWeight = 400;
    bool messageMuted = false; // dark grey instead of the title colour
    bool showProgress = false;
    qreal progressSize = 0;

    // The pairing code on its pill.
    bool showPill = false;
    QString code;
    qreal codeSize = 0;
    int codeWeight = 700;
    qreal codeLetterSpacing = 1.5;
    qreal pillHeight = 0;
    qreal pillPaddingH = 0;
    qreal pillRadius = 0;

    // The pairing QR image. A refused address shows the error icon without loading anything.
    bool showQr = false;
    QUrl qrSource;
    bool qrRefused = false;
    qreal qrSide = 0;
    qreal qrIndicatorSize = 0;

    bool toastLeftToRight = false;
    // The not-mounted line after a copy is less important on the not-linked screen.
    int notMountedLevel = 2;

    // Frame, filled by ScreenBuilder::buildStateWrapper.
    qreal bodyHeight = 0;
    qreal brandingY = 0;
    qreal versionY = 0;
    bool showBranding = false;
    QUrl brandingSource;
    qreal brandingHeight = 0;
    qreal brandingGap = 0;
    QString versionLabel;
    qreal versionSize = 0;
    qreal versionBoxHeight = 0;
    qreal bottomMargin = 0;
    qreal toastSize = 0;
    qreal toastPaddingH = 0;
    qreal toastPaddingV = 0;
    qreal toastRadius = 0;
    qreal toastBottomMargin = 0; // from the page's bottom edge: the toast floats above the logo
};

// Builds the four status screens and the frame they share from the registration id, the
// pairing QR address and the branding image held at construction. Every build is for one view
// size; a new size is a new build.
class ScreenBuilder {
public:
    static constexpr const char *kVersionName = "1.1.76";
    static constexpr int kVersionCode = 76;
    static constexpr const char *kTenant = "Ombrel";
    static constexpr const char *kHealthErrorText =
        "Screen not connect to the server, please check your network or contact support";

    // registryId: absent when the screen has none (an empty id counts as present);
    // qrPath: the pairing QR address, empty when there is none; brandingImage: the asset path
    // of the logo, relative to the assets root.
    ScreenBuilder(std::optional<QString> registryId, QString qrPath, QString brandingImage);

    StatusScreenLayout buildConnectScreen(QSizeF view) const;
    StatusScreenLayout buildNotLinkedScreen(QSizeF view) const;
    StatusScreenLayout buildNoRegistryIdScreen(QSizeF view) const;
    StatusScreenLayout buildHealthErrorScreen(QSizeF view) const;
    // Puts the frame around a body: branding image, version label and the toast size. Logs the
    // frame line at every build.
    StatusScreenLayout buildStateWrapper(StatusScreenLayout body) const;
    StatusScreenLayout build(StatusScreenKind kind, QSizeF view) const;

    // The QR address as an image source: only http and https addresses with a host are loaded.
    static std::optional<QUrl> qrImageUrl(const QString &address);
    // The folder that asset paths start from: the executable's folder unless a test set another.
    static QString assetsRoot();
    static void setAssetsRootForTests(const QString &dir);

private:
    std::optional<QString> m_registryId;
    QString m_qrPath;
    QString m_brandingImage;
};
