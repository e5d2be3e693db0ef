#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "media/audioplayerwidget.h"
#include "media/pdfpageswidget.h"
#include "media/videoplayerwidget.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "schedule/playlistitem.h"

class SessionTracker;

// What a playlist's media item shows, worked out synchronously from the address the player chose.
struct PlaylistMediaChoice {
    enum class View { Document, PendingDocument, Video, Audio, Image, Error };
    View view = View::Error;
    VideoPlayerParams video;
    AudioPlayerParams audio;
    PdfPagesParams pages;
    QString imageSource;
    QString errorMessage;
};

// What the choice reads besides the item and its address.
struct PlaylistMediaContext {
    ServerConnection server;
    SessionTracker *tracker = nullptr;
    std::optional<QString> playlistId;
    // The playlist holds only this item: its video loops.
    bool onlyItem = false;
    // The document's resolved page addresses, when a resolution finished (empty: it found none).
    std::optional<QStringList> pages;
    // Resolves the document's pages once per page list; none: the view's environment is asked.
    std::function<QCoro::Task<std::optional<QStringList>>()> resolvePages;
    // The picture's local file failed and the network copy took its place.
    std::function<void()> localPictureFailed;
};

PlaylistMediaChoice choosePlaylistMedia(const PlaylistItem &item, const QString &address,
                                        const PlaylistMediaContext &context);

// A playlist's media item: the chosen player, picture, page view or error view in its own slot. A
// picture that cannot be opened from its file is tried once from the network; one that fails there
// gives the error view.
class PlaylistMediaView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the playlist player")
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    PlaylistMediaView(PlaylistItem item, QString address, PlaylistMediaContext context, ContentArgs args,
                      QObject *parent = nullptr);
    ~PlaylistMediaView() override;

    static QUrl component();
    // A rebuild with the address the player plays from now.
    void update(const QString &address);
    Q_INVOKABLE void attachSlot(ContentSlot *slot);

    const PlaylistMediaChoice &choice() const { return m_choice; }
    QObject *child() const { return m_slot ? m_slot->currentController() : nullptr; }
    bool ready() const { return m_ready; }

Q_SIGNALS:
    void readyChanged();

private Q_SLOTS:
    void onChildChanged();
    void onPictureChanged();
    void updateReady();

private:
    void build();
    void show(const PlaylistMediaChoice &choice);
    QCoro::Task<> resolvePages(QString key);

    PlaylistItem m_item;
    QString m_address;
    PlaylistMediaContext m_context;
    ContentArgs m_args;
    PlaylistMediaChoice m_choice;
    QPointer<ContentSlot> m_slot;
    QPointer<QObject> m_watched;
    QList<QMetaObject::Connection> m_watch;
    bool m_resolving = false;
    bool m_imageFromNetwork = false;
    bool m_ready = false;
};
