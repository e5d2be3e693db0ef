#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "kiosk/kioskanswers.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskfilepicker.h"
#include "kiosk/kiosklog.h"
#include "kiosk/kioskservicesfeed.h"
#include "kiosk/kioskstepmachine.h"
#include "kiosk/kioskvoice.h"
#include "kiosk/receiptprinter.h"
#include "render/contentview.h"

class Clock;
class ClockTimer;
class HttpClient;

namespace kiosk {

class KioskScanner;

// The kiosk's three documents, read once per process.
struct KioskAssets {
    KioskTemplates templates;
    Json defaultConfig = Json::object();
    Json uiStrings = Json::object();
    // Where they were read from: the application's assets folder.
    QString folder;

    // The documents of "<assetsFolder>/kiosk/"; a success is kept for the process, a failure is not,
    // so a retry reads them again. Errors are texts for the log.
    static std::shared_ptr<const KioskAssets> load(const QString &assetsFolder, QString *error = nullptr);
    // How many times the files were read, for tests; and a clean slate.
    static int readCount();
    static void resetForTests();
};

// The screen's kiosk configuration inside the assigned object, or null.
Json kioskConfigurationOf(const Json &content);
// The same object or equal JSON texts; a map that cannot be encoded is never the same.
bool sameJson(const Json &a, const Json &b);

// What a receipt is filled from: the issued ticket, its service, the visitor's answers (none for a
// check-in) and the services payload.
struct ReceiptSource {
    const KioskIssuedTicket &issued;
    const KioskService &service;
    QString language; // the receipt's
    QString fallbackLanguage;
    const Json *payload = nullptr;
    bool checkIn = false;
    std::optional<KioskCustomerType> customerType;
    const std::vector<KioskRequiredField> *fields = nullptr;
    const QHash<QString, KioskAnswer> *answers = nullptr;
    Json uiStrings = Json::object();
    QDateTime now;

    // The first non-empty text under the keys (dotted paths) of the reply's "receipt", the ticket,
    // the reply and the payload, in that order.
    QString find(std::initializer_list<const char *> keys) const;
};
ReceiptData receiptDataFor(const ReceiptSource &source);

// What the kiosk shows as a whole, before the visitor's step decides.
enum class KioskScreenKind { blank, outOfService, notSetUp, loadError, plain, step };

// The one state of a kiosk view: reads the documents, runs the services feed and its hub, the
// visitor's steps, the call announcements, the receipts and the booking scanner, and follows the
// assignment through updates until the view goes.
class QmsKioskWidgetState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDialogReleaseMs = 2000;

    struct Options {
        // The view's screen id; empty: the stored one.
        QString screenId;
        // "<app>/assets" by default.
        QString assetsFolder;
        // The picker's folder; empty: kioskUploadFolder or the removable media folder.
        QString uploadFolder;
        // Read at every request and hub connect; empty functions read the stores.
        std::function<QString()> companyId;
        std::function<QString()> xRealm;
        std::function<QString()> deviceKey;
        // The kiosk server's port; tests point it at a fake.
        int port = kKioskPort;
        KioskVoiceOptions voice;
        ReceiptPrinterOptions receipts;
        QPointer<HttpClient> http;
        Clock *clock = nullptr;
        LogSink log;
    };

    QmsKioskWidgetState(const ContentArgs &args, Options options, QObject *parent = nullptr);
    ~QmsKioskWidgetState() override;

    // The view starts: voice warm-up, REST client, scanner, then the documents and the first fetch.
    void start();
    // The dispatcher hands the view again; see sameJson for what counts as a change.
    void update(const ContentArgs &args);
    // The view goes: timers, hub, scanner and players stop; replies still coming are dropped.
    void dispose();

    // The load error's retry: the documents again when they failed, else a fetch.
    void retry();

    // The kiosk's own file picker for the open file field.
    void pickFile();
    // The visitor chose a file below the picker's folder; refused files are logged and not taken.
    void filePicked(const QString &relativePath);
    void filePickerCancelled();
    const KioskFilePicker &filePicker() const { return m_picker; }

    KioskScreenKind screenKind() const;
    bool documentsFailed() const { return m_documentsFailed; }
    bool configured() const { return m_assets != nullptr; }
    bool disposed() const { return m_disposed; }
    const Json &config() const { return m_config; }
    const Json &design() const { return m_design; }
    std::shared_ptr<const KioskAssets> assets() const { return m_assets; }
    KioskStepMachine *machine() const { return m_machine; }
    KioskServicesFeed *feed() const { return m_feed; }
    KioskApi *api() const { return m_api; }
    KioskVoice *voice() const { return m_voice; }
    const ServerConnection &server() const { return m_server; }

    // The kiosk's logo address, and an address made absolute against the management server.
    std::optional<QString> logoUrl() const;
    QString absoluteUrl(const QString &address) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> init();
    void renewApi();
    QString screenIdNow() const;
    bool shown() const { return !m_disposed; }
    void onTicketCall(const KioskTicketCall &call);
    void printTicket(const KioskIssuedTicket &issued, const KioskService &service, bool checkIn);
    void onScan(const QString &scanned);
    void releaseDialogLater();
    void log(const QString &text, int level) const { logTo(m_options.log, text, level); }

    Options m_options;
    Clock *m_clock = nullptr;
    Json m_content = Json::object();
    ServerConnection m_server;
    std::shared_ptr<const KioskAssets> m_assets;
    Json m_config = Json::object();
    Json m_design = Json::object();
    bool m_documentsFailed = false;
    bool m_disposed = false;
    bool m_started = false;
    HttpClient *m_http = nullptr;
    KioskApi *m_api = nullptr;
    KioskServicesFeed *m_feed = nullptr;
    KioskStepMachine *m_machine = nullptr;
    KioskVoice *m_voice = nullptr;
    ReceiptPrinter *m_printer = nullptr;
    KioskScanner *m_scanner = nullptr;
    KioskFilePicker m_picker;
    ClockTimer *m_dialogTimer = nullptr;
};

// The "qms-kiosk-design" view: the neutral placeholder for now, owning the kiosk's state.
ContentViewType kioskContentView();
void registerKioskView();

} // namespace kiosk
