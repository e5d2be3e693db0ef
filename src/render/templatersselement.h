#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "media/newsticker.h"
#include "render/contentview.h"

class FontManager;

// A template's feed element: the headlines of the element's feed as a news ticker in its box. The
// feed address is the element's identity: a new address starts a fresh ticker, the same one keeps
// its headlines and motion through a rebuild.
class TemplateRssElement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template element")
    Q_PROPERTY(NewsTicker *ticker READ ticker NOTIFY tickerChanged FINAL)
public:
    // nullptr fonts: FontManager::instance() when the fonts are loaded.
    explicit TemplateRssElement(const ContentArgs &args, FontManager *fonts = nullptr, QObject *parent = nullptr);
    ~TemplateRssElement() override;
    static QUrl component();
    // The frame of a feed element: the element's own box style at the canvas scale.
    static ElementFraming framing(const ContentArgs &args);
    // What the element hands its ticker.
    static NewsTickerParams tickerParams(const ContentArgs &args, FontManager *fonts = nullptr);

    void update(const ContentArgs &args);
    NewsTicker *ticker() const { return m_ticker; }

Q_SIGNALS:
    void tickerChanged();

private:
    QPointer<FontManager> m_fonts;
    QString m_feedUrl;
    QPointer<NewsTicker> m_ticker;
};

// Registers "element:rss".
void registerTemplateRssElements();
