#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <atomic>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QThread;

// Decodes a document's page images off the GUI thread, each at the size it is drawn, and holds
// only the pages it is asked for: a 300 dpi page decoded whole is some 35 MB, a document of them
// would not fit in memory, and decoding one on the GUI thread stalls the frame.
class PdfPageLoader : public QObject {
    Q_OBJECT
public:
    // How a page is drawn in its box: over all of it, whole inside it, or at its width.
    enum class Shape { stretch, contain, fitWidth };

    static constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30000;

    explicit PdfPageLoader(QObject *parent = nullptr);

    // A new list forgets what the old one decoded; pages that were held stay pending until their
    // new picture is there, so a view may keep showing the old one meanwhile.
    void setSources(const QStringList &sources);
    // The box a page is drawn in, in device pixels; a change decodes the held pages again.
    void setBox(QSize pixels, Shape shape);
    // The pages to hold; every other page is let go.
    void setWanted(const QList<int> &pages);

    QImage image(int page) const;
    bool failed(int page) const;
    bool pending(int page) const;
    // The page's own size, once its file was looked at (invalid before).
    QSize naturalSize(int page) const;
    int count() const { return int(m_pages.size()); }

    // Read-outs for tests: bytes of the pictures held, whether a decode runs, and the thread that
    // ran the last one.
    qint64 heldBytes() const;
    bool busy() const { return m_running > 0 || m_probing; }
    QThread *lastDecodeThread() const { return m_lastDecodeThread.load(); }

Q_SIGNALS:
    // The page's picture or its failure changed.
    void pageChanged(int page);
    void pageFailed(int page, const QString &error);
    void naturalSizesChanged();

private:
    struct Page {
        QString source;
        QSize natural;
        QImage image;
        QSize imageBox; // the box the held picture was made for
        bool failed = false;
        bool pending = false;
        bool wanted = false;
        int generation = 0;
    };
    struct Decoded {
        QImage image;
        QSize natural;
        QString error;
        QThread *thread = nullptr;
    };

    void ensure(int page);
    void drop(int page);
    QCoro::Task<> load(int page, int generation, int listGeneration);
    QCoro::Task<> probeSizes(int listGeneration);
    QCoro::Task<QByteArray> fetch(QString address, QString *error);
    static Decoded decode(const QByteArray &bytes, const QString &path, QSize box, Shape shape);
    static QSize targetSize(QSize natural, QSize box, Shape shape);
    static QNetworkAccessManager *network();

    QList<Page> m_pages;
    QSize m_box;
    Shape m_shape = Shape::contain;
    int m_listGeneration = 0;
    int m_running = 0;
    bool m_probing = false;
    std::atomic<QThread *> m_lastDecodeThread{nullptr};
};
