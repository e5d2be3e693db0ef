#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "core/textfonts.h"
#include "media/scrollingtext.h"
#include "render/contentview.h"

class FontManager;

// A template's text: fixed text or a live queue value, in the design's fonts (loaded first when the
// player does not have them), wrapped, shrunk to one line or scrolling inside the element's box.
class TemplateTextElement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(bool ready READ fontReady NOTIFY fontReadyChanged)
    Q_PROPERTY(bool fontReady READ fontReady NOTIFY fontReadyChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(QFont font READ font NOTIFY contentChanged)
    Q_PROPERTY(QColor color READ color NOTIFY contentChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY contentChanged)
    Q_PROPERTY(int lineAlignment READ lineAlignment NOTIFY contentChanged)
    Q_PROPERTY(int blockAlignment READ blockAlignment NOTIFY contentChanged)
    Q_PROPERTY(double blockPosition READ blockPosition NOTIFY contentChanged)
    Q_PROPERTY(double leadingShift READ leadingShift NOTIFY contentChanged)
    Q_PROPERTY(double padding READ padding NOTIFY contentChanged)
    Q_PROPERTY(ScrollingText *scroller READ scroller NOTIFY contentChanged)
public:
    explicit TemplateTextElement(const ContentArgs &args, FontManager *fonts = nullptr, QObject *parent = nullptr);
    ~TemplateTextElement() override;
    static QUrl component();
    // The frame of a text element: its own reading of opacity, border, corners and the CSS shadow.
    static ElementFraming framing(const ContentArgs &args);

    void update(const ContentArgs &args);

    bool fontReady() const { return m_fontReady; }
    QString text() const { return m_text; }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    // "empty" (nothing inside the box), "scroll", "fit" (one line, shrunk) or "wrap".
    QString mode() const { return m_mode; }
    // Where each line sits in the text block: Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    int lineAlignment() const { return m_lineAlignment; }
    // Where the text block sits in the box, the direction taken into account.
    int blockAlignment() const { return m_blockAlignment; }
    // The block's left edge as a share of the free width: 0 left, 0.5 centred, 1 right.
    double blockPosition() const
    {
        return m_blockAlignment == Qt::AlignRight ? 1.0 : m_blockAlignment == Qt::AlignHCenter ? 0.5 : 0.0;
    }
    double padding() const { return m_padding; }
    // Line height 1.5 puts the extra leading under each line; this much down splits it evenly.
    double leadingShift() const;
    ScrollingText *scroller() const { return m_scroller; }
    FontRecord fonts() const { return m_fonts; }
    bool fitSingleLine() const { return m_fitSingleLine; }
    QString queueKey() const { return m_queueKey; }

Q_SIGNALS:
    void fontReadyChanged();
    void contentChanged();

private:
    void take(const ContentArgs &args);
    void initFont();
    QCoro::Task<> loadFont(QString url);
    void refresh();
    void setFontReady();

    nlohmann::ordered_json m_element;
    nlohmann::ordered_json m_data;
    QString m_fixedText;
    double m_scale = 1;
    QPointer<FontManager> m_manager;
    QString m_queueKey;
    int m_minDigits = 0;
    bool m_fitSingleLine = false;
    bool m_fontReady = false;
    bool m_loading = false;

    QString m_text;
    FontRecord m_fonts;
    QFont m_font;
    QColor m_color = Qt::black;
    QString m_mode = QStringLiteral("empty");
    int m_lineAlignment = Qt::AlignLeft;
    int m_blockAlignment = Qt::AlignLeft;
    double m_padding = 8;
    QPointer<ScrollingText> m_scroller;
};

// Registers "element:text".
void registerTemplateTextElements();
