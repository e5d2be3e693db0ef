/*
 * Holds the state behind a kiosk screen and connects its parts: the services feed, the step
 * machine, voice, scanner, receipt printer and file picker. The constructor wires them through
 * callbacks, start() creates the REST client and scanner, and init() loads the documents,
 * configures the step machine and fetches the services. From then on the feed and the machine
 * report through changed(), and screenKind() derives what to show. Ticket calls pass from the feed
 * to the voice, and issued tickets from the machine to the printer. update() decides whether a new
 * assignment restarts the visitor's flow or only moves the connections to another address.
 */
#include "kiosk/kioskwidgetstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <limits>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/identitymanager.h"
#include "core/kioskdialogflag.h"
#include "kiosk/kioskenums.h"
#include "kiosk/kioskjson.h"
#include "kiosk/kioskscanner.h"
#include "kiosk/kioskstrings.h"
#include "kiosk/kioskticketcall.h"
#include "kiosk/lucideiconset.h"
#include "net/httpclient.h"
#include "render/contentplaceholder.h"

namespace kiosk {

namespace {

// Shared by the whole process, so several kiosk views with the same assets folder read the
// documents once. The count covers failed attempts too.
struct AssetsSlot {
    QHash<QString, std::shared_ptr<const KioskAssets>> loaded; // by assets folder
    int reads = 0;
};

AssetsSlot &assetsSlot()
{
    static AssetsSlot slot;
    return slot;
}

QString defaultAssetsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
}

// Returns none, with the path and reason in the error, when the file cannot be read or parsed. A
// valid document that is not an object, such as a list, becomes an empty object, so callers can
// look up keys either way.
std::optional<Json> readDocument(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QString parseError;
    std::optional<Json> value = parseJson(file.readAll(), &parseError);
    if (!value) {
        *error = path + QStringLiteral(": ") + parseError;
        return std::nullopt;
    }
    return value->is_object() ? *value : Json::object();
}

// A candidate of the configuration lookup: a map, or the JSON text of one.
std::optional<Json> configurationCandidate(const Json &value)
{
    // The decoded value passes through the same test again, so JSON text nested inside JSON text
    // is unwrapped as well.
    if (value.is_string()) {
        std::optional<Json> decoded = tryJsonDecode(strOf(value));
        if (!decoded)
            return std::nullopt;
        return configurationCandidate(*decoded);
    }
    if (!value.is_object())
        return std::nullopt;
    // A map counts as a configuration only if "steps" or "design" is itself a map; {"steps": []}
    // alone is refused and the lookup moves on.
    if (at(value, "steps").is_object() || at(value, "design").is_object())
        return value;
    return std::nullopt;
}

} // namespace

// Returns the shared documents, or null with the reason in the error. The cache key is the folder
// text as given, so two spellings of one folder are read separately.
std::shared_ptr<const KioskAssets> KioskAssets::load(const QString &assetsFolder, QString *error)
{
    AssetsSlot &slot = assetsSlot();
    if (const auto found = slot.loaded.constFind(assetsFolder); found != slot.loaded.constEnd())
        return *found;
    ++slot.reads;
    const QDir folder(QDir(assetsFolder).filePath(QStringLiteral("kiosk")));
    // The result is not looked at, so a problem with the icons does not stop the kiosk from
    // loading.
    LucideIconSet::load(folder.filePath(QStringLiteral("lucide-icons.json")));
    QString failure;
    auto assets = std::make_shared<KioskAssets>();
    // Each document is read only if the one before succeeded. The error therefore names the first
    // file that failed, and testing the last result covers all three.
    const std::optional<Json> templates =
        readDocument(folder.filePath(QStringLiteral("kiosk-templates.json")), &failure);
    const std::optional<Json> config =
        templates ? readDocument(folder.filePath(QStringLiteral("kiosk-default-config.json")), &failure) : std::nullopt;
    const std::optional<Json> strings =
        config ? readDocument(folder.filePath(QStringLiteral("kiosk-ui-strings.json")), &failure) : std::nullopt;
    if (!strings) {
        // Not kept: the retry on the load error reads the files again.
        if (error)
            *error = failure;
        return nullptr;
    }
    assets->templates = KioskTemplates(*templates);
    assets->defaultConfig = *config;
    assets->uiStrings = *strings;
    assets->folder = assetsFolder;
    // Entered only once complete, so a cached entry always has its three documents.
    slot.loaded.insert(assetsFolder, assets);
    return assets;
}

int KioskAssets::readCount()
{
    return assetsSlot().reads;
}

// Views that already hold the documents keep them through their shared pointers; only later loads
// read again.
void KioskAssets::resetForTests()
{
    assetsSlot() = AssetsSlot{};
}

// Tries three places in order: "configuration" inside "content", "configuration" at the top, then
// "content" itself. For {"content": {"steps": {}}} the first two give nothing and the inner map is
// returned. Without a match the result is null.
Json kioskConfigurationOf(const Json &content)
{
    const Json &inner = at(content, "content");
    if (inner.is_object() && at(inner, "configuration").is_object()) {
        if (auto found = configurationCandidate(at(inner, "configuration")))
            return *found;
    }
    for (const Json *candidate : {&at(content, "configuration"), &inner}) {
        if (auto found = configurationCandidate(*candidate))
            return *found;
    }
    return Json();
}

// Compares the serialised text, so 1 and 1.0 count as different. dump() throws on text that is not
// valid UTF-8; such content counts as changed, and update() then loads it anew.
bool sameJson(const Json &a, const Json &b)
{
    if (&a == &b)
        return true;
    try {
        return a.dump() == b.dump();
    } catch (const Json::exception &) {
        return false;
    }
}

QmsKioskWidgetState::QmsKioskWidgetState(const ContentArgs &args, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : Clock::instance()),
      m_content(args.object), m_server(args.server),
      m_picker(m_options.uploadFolder.isEmpty() ? KioskFilePicker::fromConfiguration()
                                                : KioskFilePicker(m_options.uploadFolder))
{
    // Filled in before the voice and receipt options below, which fall back to it.
    if (m_options.assetsFolder.isEmpty())
        m_options.assetsFolder = defaultAssetsFolder();
    // An own client is a child of this object and outlives the REST clients that renewApi()
    // replaces.
    m_http = m_options.http ? m_options.http.data() : new HttpClient(this);

    KioskVoiceOptions voice = m_options.voice;
    if (voice.clock == nullptr)
        voice.clock = m_clock;
    if (voice.assetsFolder.isEmpty())
        voice.assetsFolder = m_options.assetsFolder;
    m_voice = new KioskVoice(voice, this);

    ReceiptPrinterOptions receipts = m_options.receipts;
    if (receipts.clock == nullptr)
        receipts.clock = m_clock;
    if (receipts.images.assetsFolder.isEmpty())
        receipts.images.assetsFolder = m_options.assetsFolder;
    // Resolved at the time of the call, so receipts printed after a change of server use the new
    // address.
    receipts.absoluteUrl = [this](const QString &url) { return absoluteUrl(url); };
    // The print function given in the options is captured by copy, because the member it came from
    // is being replaced by this wrapper. The folder is captured here too, before the options are
    // moved into the printer.
    receipts.print = [this, print = m_options.receipts.print,
                      folder = receipts.documentsFolder](const QImage &image, const QString &name, int paperMm) {
        // A job that comes up after dispose() is answered with an error instead of opening a print
        // window for a closed kiosk.
        if (m_disposed)
            return ReceiptOutcome{{}, QStringLiteral("the kiosk closed")};
        // The printing service may bring up its own window: the command socket stays meanwhile.
        setKioskNativeDialogOpen(true);
        ReceiptOutcome outcome =
            print ? print(image, name, paperMm) : printReceiptImage(image, name, paperMm, m_clock->now(), folder);
        // The flag is shared with the file picker, so a print that ends while the picker is open
        // must leave it set.
        if (!m_machine->picking())
            setKioskNativeDialogOpen(false);
        return outcome;
    };
    m_printer = new ReceiptPrinter(std::move(receipts), this);

    KioskServicesFeed::Options feed;
    // Passed as a function, because the screen id may come from the identity manager and change
    // after construction.
    feed.screenId = [this] { return screenIdNow(); };
    feed.shown = [this] { return shown(); };
    feed.storedCompanyId = m_options.companyId;
    feed.xRealm = m_options.xRealm;
    feed.deviceKey = m_options.deviceKey;
    feed.http = m_http;
    feed.clock = m_clock;
    feed.log = m_options.log;
    // Feed and machine are created without a client; renewApi() gives them one, so nothing may be
    // fetched before start().
    m_feed = new KioskServicesFeed(nullptr, std::move(feed), this);

    KioskStepMachine::Options steps;
    // The machine reads the feed's current data at each call and must expect null while nothing
    // has been loaded.
    steps.data = [this]() -> const KioskServicesData * { return m_feed->data(); };
    steps.refresh = [this] { UncaughtErrors::runDetached(m_feed->fetch(true)); };
    steps.screenId = [this] { return screenIdNow(); };
    steps.shown = [this] { return shown(); };
    steps.printTicket = [this](const KioskIssuedTicket &issued, const KioskService &service, bool checkIn) {
        printTicket(issued, service, checkIn);
    };
    steps.clock = m_clock;
    steps.log = m_options.log;
    m_machine = new KioskStepMachine(nullptr, std::move(steps), this);

    connect(m_feed, &KioskServicesFeed::changed, this, &QmsKioskWidgetState::changed);
    connect(m_feed, &KioskServicesFeed::kioskNotFound, this, [this] { m_machine->restart(false); });
    connect(m_feed, &KioskServicesFeed::ticketCall, this, &QmsKioskWidgetState::onTicketCall);
    connect(m_machine, &KioskStepMachine::changed, this, &QmsKioskWidgetState::changed);

    m_dialogTimer = m_clock->createTimer(this);
    m_dialogTimer->setSingleShot(true);
    connect(m_dialogTimer, &ClockTimer::timeout, this, [this] {
        // Asked again when the timer fires: if another picker is open by then, the flag belongs to
        // that one.
        if (!m_machine->picking())
            setKioskNativeDialogOpen(false);
    });
}

QmsKioskWidgetState::~QmsKioskWidgetState()
{
    dispose();
}

// Has effect once. The client must be in place before init() fetches through the feed; warming up
// the voice runs alongside and holds nothing up.
void QmsKioskWidgetState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    UncaughtErrors::runDetached(m_voice->warmUp());
    renewApi();
    // Scans are accepted only on the booking step and not while a check-in is running.
    m_scanner = new KioskScanner(
        [this] { return shown() && m_machine->step() == KioskStep::booking && !m_machine->checkingIn(); },
        [this](const QString &scanned) { onScan(scanned); }, m_clock, this);
    m_scanner->start();
    UncaughtErrors::runDetached(init());
}

// Builds a client for the current server address and swaps it in. The feed and the machine get the
// new client before the old one is scheduled for deletion, so neither is left pointing at a
// deleted object.
void QmsKioskWidgetState::renewApi()
{
    KioskApiSources sources;
    sources.companyId = m_options.companyId;
    sources.xRealm = m_options.xRealm;
    sources.deviceKey = m_options.deviceKey;
    sources.port = m_options.port;
    sources.http = m_http;
    sources.log = m_options.log;
    KioskApi *old = m_api;
    m_api = new KioskApi(m_server.scheme, m_server.host, std::move(sources), this);
    // The feed lets its hub go with the old client; the next fetch brings one to the new address.
    m_feed->setApi(m_api);
    m_machine->setApi(m_api);
    // Requests still on their way hold the shared HTTP client, not the old REST client.
    if (old)
        old->deleteLater();
}

// A screen id given in the options wins over the identity manager's; with neither the result is
// empty.
QString QmsKioskWidgetState::screenIdNow() const
{
    if (!m_options.screenId.isEmpty())
        return m_options.screenId;
    return IdentityManager::instance().get_ScreenId().value_or(QString());
}

// Runs at start, for each new assignment and on retry() after the documents failed. Up to the
// fetch nothing waits, so the configuration and the restart take effect in one go.
QCoro::Task<> QmsKioskWidgetState::init()
{
    QPointer<QmsKioskWidgetState> self(this);
    QString error;
    std::shared_ptr<const KioskAssets> assets = KioskAssets::load(m_options.assetsFolder, &error);
    if (!shown())
        co_return;
    if (!assets) {
        log(QStringLiteral("❗ QMS kiosk: kiosk documents not loaded: ") + error, 1);
        // screenKind() turns this into the load error while no documents are held, and retry()
        // then comes back here.
        m_documentsFailed = true;
        Q_EMIT changed();
        co_return;
    }
    m_documentsFailed = false;
    m_assets = std::move(assets);
    m_config = openKioskConfig(kioskConfigurationOf(m_content), m_assets->defaultConfig);
    m_design = resolveDesign(jmap(jget(m_config, QStringLiteral("design"))), m_assets->templates);
    // Configuration and texts go in before restart(), so the first step is already built from the
    // new assignment.
    m_machine->setConfig(m_config);
    m_machine->setUiStrings(m_assets->uiStrings);
    Q_EMIT changed();
    m_machine->restart(true);
    co_await m_feed->fetch(false);
    // During the fetch the object may have been destroyed or the kiosk taken off the screen; the
    // refresh timer must not start then.
    if (!self || !shown())
        co_return;
    m_feed->startRefreshTimer();
}

// Distinguishes three cases. With the same content and address nothing happens. If only the port
// changes, say from 8080 to 8443, the connections are renewed and the visitor's step stays. Other
// content or another host starts over through init().
void QmsKioskWidgetState::update(const ContentArgs &args)
{
    if (m_disposed)
        return;
    const bool sameContent = sameJson(m_content, args.object);
    if (sameContent && args.server.host == m_server.host) {
        if (args.server.scheme == m_server.scheme && args.server.port == m_server.port)
            return;
        // Another scheme or port is no new assignment: the visitor keeps the screen, the
        // requests, the hub and the logo go to the new address.
        m_server = args.server;
        if (m_started) {
            renewApi();
            UncaughtErrors::runDetached(m_feed->fetch(true));
        }
        Q_EMIT changed();
        return;
    }
    m_content = args.object;
    m_server = args.server;
    // Before start() the values are only stored; start() then uses the latest ones.
    if (!m_started)
        return;
    renewApi();
    UncaughtErrors::runDetached(init());
}

void QmsKioskWidgetState::dispose()
{
    // Makes repeated calls harmless, as the destructor calls this again.
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_scanner)
        m_scanner->stop();
    m_voice->dispose();
    m_feed->dispose();
    m_machine->dispose();
    m_dialogTimer->stop();
    // A picker that was open goes with the view; the flag must not outlive it.
    if (m_machine->picking())
        setKioskNativeDialogOpen(false);
}

// The error screen has two causes. Without documents the whole start sequence is repeated; with
// them only the services are fetched again.
void QmsKioskWidgetState::retry()
{
    if (m_disposed || !m_started)
        return;
    if (!m_assets) {
        UncaughtErrors::runDetached(init());
        return;
    }
    UncaughtErrors::runDetached(m_feed->fetch(false));
}

// The order sets the priority: missing documents come before the feed's states, and out of service
// before not set up. Once there is data, a failed load is no longer asked about, so the visitor
// keeps the step screen.
KioskScreenKind QmsKioskWidgetState::screenKind() const
{
    if (!m_assets)
        return m_documentsFailed ? KioskScreenKind::loadError : KioskScreenKind::blank;
    if (m_feed->outOfService())
        return KioskScreenKind::outOfService;
    if (m_feed->notSetUp())
        return KioskScreenKind::notSetUp;
    if (!m_feed->data())
        return m_feed->loadFailed() ? KioskScreenKind::loadError : KioskScreenKind::plain;
    return KioskScreenKind::step;
}

// None means that no logo is configured. The built-in wordmark and values starting with "http"
// pass unchanged; a path such as "/img/logo.png" is completed with the server's address.
std::optional<QString> QmsKioskWidgetState::logoUrl() const
{
    const QString value = strOf(at(m_config, "logoUrl"));
    if (value.isEmpty())
        return std::nullopt;
    if (value == kBuiltInWordmark || value.startsWith(QLatin1String("http")))
        return value;
    return m_server.completeServerPath(value);
}

// Used for images on receipts. An empty address is completed like a path, so callers check for it
// first, as printTicket() does.
QString QmsKioskWidgetState::absoluteUrl(const QString &address) const
{
    // "asset:" names a file of our own assets folder; the image loader keeps it inside.
    if (address.startsWith(QLatin1String("http")) || address.startsWith(QLatin1String("data:")) ||
        address.startsWith(QLatin1String("asset:")))
        return address;
    return m_server.completeServerPath(address);
}

void QmsKioskWidgetState::onTicketCall(const KioskTicketCall &call)
{
    const KioskServicesData *data = m_feed->data();
    if (!shown() || !data)
        return;
    std::optional<QStringList> languages;
    // A missing list stays "none" while an empty list is passed on as empty, so announcementFor()
    // can tell the two apart.
    if (const Json &list = at(m_config, "languages"); list.is_array()) {
        languages = QStringList();
        for (const Json &item : list)
            languages->append(strOf(item));
    }
    const std::optional<KioskAnnouncement> announcement =
        announcementFor(call, *data, m_machine->defaultLanguage(), languages, m_machine->ticketLanguages());
    // No announcement means the call is neither logged nor played here.
    if (!announcement)
        return;
    log(announcement->logLine, 2);
    m_voice->announce(call, announcement->languages, announcement->voiceMethod);
}

// Searches the receipt part, the ticket, the whole answer and then the services data, trying all
// keys in one map before moving to the next. The map thus outranks the key: a second key in the
// receipt beats a first key in the ticket. Texts that are blank after trimming do not count.
QString ReceiptSource::find(std::initializer_list<const char *> keys) const
{
    const Json none = Json::object();
    const Json receipt = mapOrEmpty(at(issued.body, "receipt"));
    for (const Json *map : {&receipt, &issued.ticket, &issued.body, payload ? payload : &none}) {
        for (const char *key : keys) {
            const Json value = jget(*map, QString::fromLatin1(key));
            // Numbers and truth values are no texts to print.
            if (!value.is_string() && !value.is_object() && !value.is_array())
                continue;
            const QString text = localized(value, language, fallbackLanguage).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return QString();
}

// Collects the values to be printed, without any layout. Check-ins leave out the customer type and
// the answers.
ReceiptData receiptDataFor(const ReceiptSource &source)
{
    const KioskIssuedTicket &issued = source.issued;
    const QString &language = source.language;
    const QString &fallback = source.fallbackLanguage;
    ReceiptData d;
    d.number = issued.displayNumber();
    // The first key found decides; a text that is no date gives the time of printing.
    const QString issuedAt = source.find({"createdAt", "createdAtUtc", "originalCreatedAtUtc", "queueEnteredAtUtc"});
    const QDateTime parsed = QDateTime::fromString(issuedAt, Qt::ISODateWithMs);
    d.issuedAt = parsed.isValid() ? parsed.toLocalTime() : source.now;
    // The name issued with the ticket in this language wins; the service's own name fills in when
    // that is blank.
    const QString ownName = issued.serviceText.value(language).trimmed();
    d.service = ownName.isEmpty() ? source.service.name(language, fallback) : ownName;
    if (!source.checkIn && source.customerType && !source.customerType->isDefault)
        d.customerType = localized(source.customerType->name, language, fallback);
    d.company = source.find({"companyName", "company.name"});
    d.branch = source.find({"branchName", "branch.name"});
    d.address = source.find({"branchAddress", "branch.address", "address"});
    d.kiosk = source.find({"kioskName", "kiosk.name", "kioskCode"});
    d.reference = issued.ticketReference.value_or(QString());
    d.qrText = source.find({"trackingUrl", "trackingLink", "ticketTrackingUrl", "ticketUrl"});
    // Without a tracking link the code carries the ticket reference, which may itself be empty.
    if (d.qrText.isEmpty())
        d.qrText = d.reference;
    // Looks in the answer first, then in the ticket. A number beyond int, such as 3000000000,
    // gives none; since a value was found, the ticket is not asked in its place.
    const auto count = [&](const char *key) -> std::optional<int> {
        std::optional<qint64> value = roundedOf(at(issued.body, key));
        if (!value)
            value = roundedOf(at(issued.ticket, key));
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*value);
    };
    d.ahead = count("waitingTicketsAhead");
    d.waitMinutes = count("estimatedWaitingMinutes");
    if (!source.checkIn && source.fields && source.answers) {
        const KioskStrings strings(source.uiStrings, language);
        // Follows the order of the fields, not of the answers, and skips fields left unanswered.
        for (const KioskRequiredField &field : *source.fields) {
            const auto answer = source.answers->constFind(field.id);
            if (answer == source.answers->constEnd() || answer->isEmpty())
                continue;
            d.answers.append(
                {localized(field.fieldName, language, fallback), answerTextIn(*answer, strings, language, fallback)});
        }
    }
    return d;
}

void QmsKioskWidgetState::printTicket(const KioskIssuedTicket &issued, const KioskService &service, bool checkIn)
{
    const KioskServicesData *data = m_feed->data();
    const Json &flag = at(issued.body, "printTicket");
    // A true or false in the answer decides for this ticket; anything else leaves it to the
    // services data, and without data nothing is printed.
    if (!(flag.is_boolean() ? flag.get<bool>() : data && data->printTicket))
        return;

    // Points into the feed's data and the machine's fields and answers, so it has to be used
    // before either changes. The queued job holds the finished receipt data instead.
    const ReceiptSource source{issued,
                               service,
                               receiptLanguage(m_machine->language()),
                               m_machine->defaultLanguage(),
                               data ? &data->raw : nullptr,
                               checkIn,
                               m_machine->customerType(),
                               &m_machine->fields(),
                               &m_machine->answers(),
                               m_assets ? m_assets->uiStrings : Json::object(),
                               m_clock->now()};
    ReceiptJob job;
    job.configuration = issued.receiptConfiguration().value_or(Json());
    job.data = receiptDataFor(source);
    job.language = source.language;
    const QString companyLogo = source.find({"companyLogoUrl", "companyLogo", "company.logoUrl"});
    // The company's logo from the ticket goes first, and the kiosk's configured logo stands in
    // when there is none.
    job.companyLogoUrl = companyLogo.isEmpty() ? logoUrl().value_or(QString()) : absoluteUrl(companyLogo);
    m_printer->enqueue(std::move(job));
}

// A scan that yields no reference is dropped here, before it reaches the step machine.
void QmsKioskWidgetState::onScan(const QString &scanned)
{
    const QString reference = referenceOfScan(scanned, m_options.log);
    if (reference.isEmpty() || !shown())
        return;
    m_machine->scannedBooking(reference);
}

// Opens only on the required-data step and not while another picker is open. A release still
// pending from the previous picker is stopped first, as the flag is needed again.
void QmsKioskWidgetState::pickFile()
{
    if (m_disposed || m_machine->picking() || m_machine->step() != KioskStep::requiredData)
        return;
    m_dialogTimer->stop();
    setKioskNativeDialogOpen(true);
    m_machine->filePickerOpened();
}

// Answers the picker opened by pickFile(); a late or repeated answer is ignored. A file that is
// refused is logged and closes the picker without a file, as cancelling does.
void QmsKioskWidgetState::filePicked(const QString &relativePath)
{
    if (!m_machine->picking())
        return;
    const std::vector<KioskRequiredField> &fields = m_machine->fields();
    const int index = m_machine->fieldIndex();
    std::optional<KioskFile> file;
    // The index is checked before it is used, and the size limit comes from the field being
    // answered.
    if (index >= 0 && index < int(fields.size())) {
        KioskFilePicker::Pick pick = m_picker.open(relativePath, KioskFilePicker::sizeLimitFor(fields[size_t(index)]));
        if (pick.file)
            file = std::move(pick.file);
        else
            log(QStringLiteral("❗ QMS kiosk: file not taken: ") + pick.error, 1);
    }
    m_machine->filePickerClosed(file);
    // Comes after the picker was closed in the machine, because the timer's handler leaves the
    // flag set while picking() holds.
    releaseDialogLater();
}

void QmsKioskWidgetState::filePickerCancelled()
{
    if (!m_machine->picking())
        return;
    m_machine->filePickerClosed(std::nullopt);
    releaseDialogLater();
}

void QmsKioskWidgetState::releaseDialogLater()
{
    m_dialogTimer->start(kDialogReleaseMs);
}

ContentViewType kioskContentView()
{
    ContentViewType view;
    // The screens come later; the placeholder stands in and the state behind it already runs.
    view.component = ContentPlaceholder::component();
    view.create = [](const ContentArgs &args) -> QObject * {
        auto *placeholder = new ContentPlaceholder(args);
        // The placeholder is the parent and so deletes the state along with itself. That relation
        // also lets the update function below find the state with findChild().
        auto *state = new QmsKioskWidgetState(args, {}, placeholder);
        state->start();
        return placeholder;
    };
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *placeholder = qobject_cast<ContentPlaceholder *>(controller))
            placeholder->update(args);
        // A null controller, or one without a kiosk state beneath it, is passed over.
        if (auto *state = controller ? controller->findChild<QmsKioskWidgetState *>() : nullptr)
            state->update(args);
    };
    return view;
}

void registerKioskView()
{
    ContentViewRegistry::instance().registerView(QStringLiteral("qms-kiosk-design"), kioskContentView());
}

} // namespace kiosk
