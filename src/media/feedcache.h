#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class FeedPending;
class QNetworkAccessManager;

// The headlines of RSS and Atom feeds, shared by every ticker of the process: a result is reused for
// 120 s, a failed feed is left alone for 30 s, tickers asking for a feed that is being fetched wait for
// that one fetch, a failed download is tried once more after 3 s, and a feed that worked once falls
// back to its last headlines when a later fetch fails.
//
// Failures come back as std::runtime_error carrying the message that the tickers log.
class FeedCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReuseMs = 120000;
    static constexpr qint64 kFailurePauseMs = 30000;
    static constexpr qint64 kRetryDelayMs = 3000;
    static constexpr qint64 kResponseLimitMs = 10000;
    static constexpr int kWebPageProbeChars = 200;
    static constexpr int kSnippetChars = 150;

    struct Options {
        // nullptr: Clock::instance() at each use.
        Clock *clock = nullptr;
        // nullptr: a manager of each request's own, dropped with it.
        QNetworkAccessManager *network = nullptr;
        // The whole response, from sending to the last byte.
        qint64 responseLimitMs = kResponseLimitMs;
    };

    FeedCache();
    explicit FeedCache(Options options, QObject *parent = nullptr);
    ~FeedCache() override;

    // The one start-up installs, else one of the process's own on the system clock.
    static FeedCache &instance();
    static void setInstance(FeedCache *cache);

    // The feed's headline titles in document order.
    QCoro::Task<QStringList> titles(QUrl address);

    // Body bytes as text: UTF-8 with malformed sequences replaced, no byte-order mark, no leading
    // white space.
    static QString decode(const QByteArray &bytes);
    // White space folded and trimmed, at most 150 characters and "…".
    static QString snippet(const QString &text);
    // The titles of the "item" elements, else of the "entry" elements. Throws on malformed XML and
    // on documents that declare entities (they are never expanded).
    static QStringList parseTitles(const QString &text);

private:
    struct Recent {
        qint64 at = 0;
        QStringList titles;
    };
    struct Failure {
        qint64 at = 0;
        QString error;
    };
    QCoro::Task<> fetch(QString key, QUrl address, std::shared_ptr<FeedPending> pending,
                        std::optional<QStringList> lastGood);
    QCoro::Task<QStringList> downloadWithRetry(QUrl address);
    QCoro::Task<QStringList> download(QUrl address);
    Clock *clock() const;

    Options m_options;
    QHash<QString, Recent> m_recent;
    QHash<QString, Failure> m_failures;
    QHash<QString, std::shared_ptr<FeedPending>> m_inFlight;
};
