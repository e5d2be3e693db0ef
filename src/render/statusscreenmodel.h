/*
 * Gives QML a status screen as bindable values: six writable inputs, a single StatusScreenLayout
 * behind the read-only outputs, and separate toast values. Setting the kind, id, QR address or
 * size leads to rebuild(), which replaces the layout as a whole and emits layoutChanged once, so
 * the outputs always belong to the same build. The mounted input only decides whether copyCode()
 * may show a toast. For an object created by QML, classBegin() holds builds back until
 * componentComplete(); one created in C++ builds as soon as both sizes are positive.
 */
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "render/screenbuilder.h"

class ClockTimer;

// What one status screen view binds to. The view sets the inputs (kind, registration id, QR
// address, its size, whether it is shown); every change is a new build through a new
// ScreenBuilder, and the outputs below follow. Nothing is built while the view has no size. It also runs the one action
// of the status screens: copying the pairing code, with its toast.
class StatusScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // Inputs.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged FINAL)
    // null or undefined: the screen has no registration id; any text (also empty) is one.
    Q_PROPERTY(QVariant registryId READ registryId WRITE setRegistryId NOTIFY registryIdChanged FINAL)
    Q_PROPERTY(QString qrPath READ qrPath WRITE setQrPath NOTIFY qrPathChanged FINAL)
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged FINAL)

    // Outputs of the last build.
    Q_PROPERTY(QUrl bodyComponent READ bodyComponent NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool portrait READ portrait NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool bodyCentred READ bodyCentred NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal bodyHeight READ bodyHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal topSpace READ topSpace NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal textWidth READ textWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal titleGap READ titleGap NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal sectionGap READ sectionGap NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal titleSize READ titleSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int titleWeight READ titleWeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal subtitleSize READ subtitleSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QString message READ message NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal messageSize READ messageSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int messageWeight READ messageWeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool messageMuted READ messageMuted NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal progressSize READ progressSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool showPill READ showPill NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QString code READ code NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal codeSize READ codeSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int codeWeight READ codeWeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal codeLetterSpacing READ codeLetterSpacing NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal pillHeight READ pillHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal pillPaddingH READ pillPaddingH NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal pillRadius READ pillRadius NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool showQr READ showQr NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QUrl qrSource READ qrSource NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool qrRefused READ qrRefused NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal qrSide READ qrSide NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal qrIndicatorSize READ qrIndicatorSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool showBranding READ showBranding NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QUrl brandingSource READ brandingSource NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal brandingHeight READ brandingHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal brandingGap READ brandingGap NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal versionSize READ versionSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal versionBoxHeight READ versionBoxHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal bottomMargin READ bottomMargin NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal brandingY READ brandingY NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal versionY READ versionY NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal toastSize READ toastSize NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal toastPaddingH READ toastPaddingH NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal toastPaddingV READ toastPaddingV NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal toastRadius READ toastRadius NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal toastBottomMargin READ toastBottomMargin NOTIFY layoutChanged FINAL)

    // The toast of the copy action.
    Q_PROPERTY(bool toastVisible READ toastVisible NOTIFY toastChanged FINAL)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged FINAL)
    Q_PROPERTY(bool toastLeftToRight READ toastLeftToRight NOTIFY toastChanged FINAL)
    // Mirrored only for a right-to-left application and a toast not held left to right.
    Q_PROPERTY(bool toastMirrored READ toastMirrored NOTIFY toastChanged FINAL)

public:
    // Milliseconds a toast stays up unless a newer one replaces it; a failure stays twice as long
    // as a success.
    static constexpr qint64 kSuccessToastMs = 2000;
    static constexpr qint64 kFailureToastMs = 4000;

    // Puts text on the system clipboard; the error text on failure.
    using ClipboardWriter = std::function<std::optional<QString>(const QString &text)>;

    explicit StatusScreenModel(QObject *parent = nullptr);
    // Defined in the source file, because destroying m_toastTimer needs the full ClockTimer type,
    // which is only declared here.
    ~StatusScreenModel() override;

    QString kind() const { return m_kind; }
    // Any text is accepted. An unknown name is kept and returned by kind(), although the connect
    // screen is built in its place.
    void setKind(const QString &kind);
    // An invalid QVariant, undefined in QML, stands for no id; an id that is present but empty
    // comes back as an empty string.
    QVariant registryId() const;
    void setRegistryId(const QVariant &id);
    QString qrPath() const { return m_qrPath; }
    void setQrPath(const QString &path);
    qreal viewWidth() const { return m_viewWidth; }
    // Width and height are separate inputs, so turning a view takes two builds. Going from 1920 x
    // 1080 to 1080 x 1920 width first passes through 1080 x 1080, which is built as landscape,
    // before the height makes it portrait.
    void setViewWidth(qreal width);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal height);
    bool mounted() const { return m_mounted; }
    void setMounted(bool mounted);

    // Refers to the member itself, so its contents change with the next rebuild; copy it to keep
    // one build's values. Until the first build it holds the defaults of StatusScreenLayout.
    const StatusScreenLayout &layout() const { return m_layout; }
    QUrl bodyComponent() const { return m_layout.bodyComponent; }
    bool portrait() const { return m_layout.portrait; }
    bool bodyCentred() const { return m_layout.bodyCentred; }
    qreal bodyHeight() const { return m_layout.bodyHeight; }
    // Stays 0 for the kinds with a centred body, connect and noRegistryId.
    qreal topSpace() const { return m_layout.topSpace; }
    qreal textWidth() const { return m_layout.textWidth; }
    // Set for the two pairing screens only; the message screens leave it at 0 because they have no
    // subtitle. sectionGap is set for all four kinds.
    qreal titleGap() const { return m_layout.titleGap; }
    qreal sectionGap() const { return m_layout.sectionGap; }
    QString title() const { return m_layout.title; }
    qreal titleSize() const { return m_layout.titleSize; }
    int titleWeight() const { return m_layout.titleWeight; }
    QString subtitle() const { return m_layout.subtitle; }
    qreal subtitleSize() const { return m_layout.subtitleSize; }
    // Empty on the pairing screens, just as title and subtitle are empty on the message screens.
    QString message() const { return m_layout.message; }
    qreal messageSize() const { return m_layout.messageSize; }
    int messageWeight() const { return m_layout.messageWeight; }
    bool messageMuted() const { return m_layout.messageMuted; }
    bool showProgress() const { return m_layout.showProgress; }
    qreal progressSize() const { return m_layout.progressSize; }
    // True on the connect screen, dependent on the id on the not-linked screen, and false on the
    // two message screens.
    bool showPill() const { return m_layout.showPill; }
    QString code() const { return m_layout.code; }
    qreal codeSize() const { return m_layout.codeSize; }
    int codeWeight() const { return m_layout.codeWeight; }
    qreal codeLetterSpacing() const { return m_layout.codeLetterSpacing; }
    qreal pillHeight() const { return m_layout.pillHeight; }
    qreal pillPaddingH() const { return m_layout.pillPaddingH; }
    qreal pillRadius() const { return m_layout.pillRadius; }
    bool showQr() const { return m_layout.showQr; }
    QUrl qrSource() const { return m_layout.qrSource; }
    // Can only be true together with showQr, and qrSource is then empty.
    bool qrRefused() const { return m_layout.qrRefused; }
    // Filled on both pairing screens even when there is no address, so showQr has to decide
    // whether the space is used.
    qreal qrSide() const { return m_layout.qrSide; }
    qreal qrIndicatorSize() const { return m_layout.qrIndicatorSize; }
    bool showBranding() const { return m_layout.showBranding; }
    // Empty while showBranding is false.
    QUrl brandingSource() const { return m_layout.brandingSource; }
    // Computed even without a logo, so a view must check showBranding before it reserves this
    // height.
    qreal brandingHeight() const { return m_layout.brandingHeight; }
    qreal brandingGap() const { return m_layout.brandingGap; }
    QString versionLabel() const { return m_layout.versionLabel; }
    qreal versionSize() const { return m_layout.versionSize; }
    qreal versionBoxHeight() const { return m_layout.versionBoxHeight; }
    qreal bottomMargin() const { return m_layout.bottomMargin; }
    qreal brandingY() const { return m_layout.brandingY; }
    // Counted from the top of the page. At 1920 x 1080 it is 1032.48 with or without a logo:
    // 986.04 + 37.8 + 8.64 or 1023.84 + 8.64. The version line therefore stays put and only the
    // body changes height.
    qreal versionY() const { return m_layout.versionY; }
    qreal toastSize() const { return m_layout.toastSize; }
    qreal toastPaddingH() const { return m_layout.toastPaddingH; }
    qreal toastPaddingV() const { return m_layout.toastPaddingV; }
    qreal toastRadius() const { return m_layout.toastRadius; }
    qreal toastBottomMargin() const { return m_layout.toastBottomMargin; }

    bool toastVisible() const { return m_toastVisible; }
    // Keeps the last text after the toast is hidden; toastVisible alone tells whether it is
    // showing.
    QString toastText() const { return m_toastText; }
    // Fixed when the toast is shown, so a later change of kind does not turn a toast that is
    // already up. The copy of the same name in the layout only supplies the value.
    bool toastLeftToRight() const { return m_toastLeftToRight; }
    // Reads the application's layout direction at each call instead of storing it with the toast.
    bool toastMirrored() const;

    // The tap on the pill: puts the registration id on the clipboard and shows the outcome.
    Q_INVOKABLE void copyCode();

    // nullptr restores the system clipboard.
    static void setClipboardWriterForTests(ClipboardWriter writer);

    // The QML engine calls this before it assigns the inputs and componentComplete() after them.
    // Setters called in between still store values and emit their signals, but rebuild() returns
    // at once.
    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    // Input signals are emitted before the rebuild, so a handler for one of them still sees the
    // outputs of the previous build; use layoutChanged to read the new ones.
    void kindChanged();
    void registryIdChanged();
    void qrPathChanged();
    // Shared by viewWidth and viewHeight, and emitted once for each of them that changes.
    void viewSizeChanged();
    void mountedChanged();
    void layoutChanged();
    // Covers all four toast properties, both when a toast appears and when it is hidden.
    void toastChanged();

private:
    // Does nothing until the object is complete and both sizes are above 0. Otherwise it emits
    // layoutChanged even if the new layout equals the old one.
    void rebuild();
    // Sets the text and direction before the signal, so bindings never pair a visible toast with
    // the previous text.
    void showToast(const QString &text, qint64 durationMs, bool leftToRight);
    void hideToast();

    QString m_kind = QStringLiteral("connect");
    // Absent and empty are different states: only a present id can be copied, and an empty one
    // counts as present.
    std::optional<QString> m_registryId;
    QString m_qrPath;
    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    bool m_mounted = true;
    // Starts true so that a model created in C++, where classBegin() is not called by an engine,
    // can build without componentComplete().
    bool m_complete = true;
    StatusScreenLayout m_layout;

    bool m_toastVisible = false;
    QString m_toastText;
    bool m_toastLeftToRight = false;
    // Null until the first toast. A timer that has fired stays here until the next toast replaces
    // it or the model is destroyed, which also stops a running one.
    std::unique_ptr<ClockTimer> m_toastTimer;
};
