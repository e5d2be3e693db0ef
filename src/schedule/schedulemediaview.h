#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "base/jsontext.h"
#include "media/audioplayerwidget.h"
#include "media/pdfpageswidget.h"
#include "media/videoplayerwidget.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "schedule/schedulemediapaths.h"

class SessionTracker;

// What a schedule's media item shows, worked out synchronously from the sources known now.
struct ScheduleMediaChoice {
    enum class View { Document, Video, Audio, Image, Error };
    View view = View::Error;
    // The child's key: a new key builds the child afresh.
    QString key;
    VideoPlayerParams video;
    AudioPlayerParams audio;
    PdfPagesParams pages;
    QString imageSource;
    QString errorMessage;
};

// What the choice reads besides the item.
struct ScheduleMediaContext {
    // The source to play a media object from now (a held local file or the server address).
    std::function<QString(const OrderedJson &)> resolve;
    schedulemedia::ServerAddress server;
    SessionTracker *tracker = nullptr;
    QString scheduleId;
    std::function<void()> onReady;
};

namespace schedulemedia {
// Video by extension, by a video content type without an audio extension, or as an HLS playlist.
bool isVideoMedia(const QString &path, const QString &contentType);
// "url" for a network address, else "assets".
QString getAssetType(const QString &path);
} // namespace schedulemedia

ScheduleMediaChoice chooseScheduleMedia(const OrderedJson &item, const ScheduleMediaContext &context);

// The message of the black view that stands for a media item the schedule cannot play.
class ScheduleMediaError : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the schedule's media view")
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    explicit ScheduleMediaError(QString message, QObject *parent = nullptr)
        : QObject(parent), m_message(std::move(message))
    {
    }
    QString message() const { return m_message; }
    static QUrl component();

private:
    QString m_message;
};

// A schedule item's media on a white page: the chosen child in its own slot, chosen again at every
// build, so that a source that became a local file starts the child afresh under its new key.
class ScheduleMediaView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the schedule player")
public:
    ScheduleMediaView(OrderedJson item, ScheduleMediaContext context, QObject *parent = nullptr);

    static QUrl component();
    // A rebuild: the item (possibly edited) is chosen for again.
    void update(OrderedJson item);
    Q_INVOKABLE void attachSlot(ContentSlot *slot);

    const ScheduleMediaChoice &choice() const { return m_choice; }
    QObject *child() const { return m_slot ? m_slot->currentController() : nullptr; }

    // The player, picture or error view that shows a choice.
    static ContentViewType childFor(const ScheduleMediaChoice &choice);

private:
    void build();

    OrderedJson m_item;
    ScheduleMediaContext m_context;
    ScheduleMediaChoice m_choice;
    QPointer<ContentSlot> m_slot;
};
