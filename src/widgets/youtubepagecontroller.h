#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "widgets/youtubeplaylistplayer.h"

// The embedded player as our own page in a web view: the page loads the player script from the
// configured address and creates one player. Requests reach it as calls of its script (ids and numbers
// JSON-encoded, never spliced in as they came); it answers through console lines that carry a fixed
// prefix and a JSON object, which only this controller reads.
class YoutubePageController : public YoutubeController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the YouTube player")
    Q_PROPERTY(QString html READ html CONSTANT)
    Q_PROPERTY(QUrl baseUrl READ baseUrl CONSTANT)
public:
    // apiUrl: where the page loads the player script from.
    YoutubePageController(const YoutubePlayerParams &params, QUrl apiUrl, QObject *parent = nullptr);

    static constexpr const char *kMessagePrefix = "vitrana-youtube:";

    QString html() const { return m_html; }
    QUrl baseUrl() const { return m_baseUrl; }

    void loadVideoById(const QString &videoId, int startSeconds) override;
    void pause() override;
    QCoro::Task<double> currentTime() override;
    QCoro::Task<> close() override;

    // From the view: a console line of the page, and the answer to a script.
    Q_INVOKABLE void pageMessage(const QString &message);
    Q_INVOKABLE void scriptFinished(int requestId, const QVariant &result);

    // The page as the web view loads it.
    static QString pageHtml(const YoutubePlayerParams &params, const QUrl &apiUrl);

Q_SIGNALS:
    // To the view: run this in the page and hand back the result with scriptFinished().
    void runScript(int requestId, const QString &script);
    void scriptAnswered(int requestId);

private:
    int send(const QString &script);

    QString m_html;
    QUrl m_baseUrl;
    bool m_pageUp = false;
    bool m_closed = false;
    QStringList m_waiting;
    int m_nextRequest = 1;
    QSet<int> m_timeRequests;
    QHash<int, QVariant> m_answers;
};

// The addresses the page uses: the configuration's "youtubeApiUrl" and "youtubePrivacyOrigin", with the
// public ones as defaults.
QUrl youtubeApiUrl();
QString youtubePrivacyOrigin();
YoutubeControllerFactory youtubePageControllerFactory();
