// The kiosk's services payload: readers, defaults, order, what is shown and lookups.

#include <QtTest>

#include <nlohmann/json.hpp>

#include "base/jsontext.h"
#include "kiosk/kioskanswers.h"
#include "kiosk/kioskjson.h"
#include "kiosk/kioskservices.h"

using Json = nlohmann::ordered_json;
using namespace kiosk;

namespace {

// Text that does not parse comes back as a null value instead of failing here, so a typo in a
// case's JSON shows up in the comparison that follows.
Json parse(const char *text)
{
    return parseJson(QByteArray(text)).value_or(Json());
}

QStringList ids(const std::vector<const KioskService *> &list)
{
    QStringList out;
    for (const KioskService *s : list)
        out << s->queueBranchServiceId;
    return out;
}

} // namespace

// The tests push small JSON texts through the readers and compare what comes out. Many values have
// the wrong type on purpose: a reader is expected to settle on a default for a value it cannot
// use, so one odd item does not cost the kiosk the rest of the payload.
class TestKioskServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The json column holds JSON source, so the inner quotes decide between a text and a number.
    // An input that gives no usable integer is expected as 0, which callers cannot tell from a
    // real 0.
    void integerReader_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("expected");
        QTest::newRow("a number as text") << "\"2\"" << 2;
        QTest::newRow("blanks around a numeric text") << "\" 7 \"" << 7;
        // 2.5 gives 3 and -2.5 gives -3; cutting off the fraction or rounding halves to even would
        // give 2 and -2.
        QTest::newRow("a half rounds away from zero") << "2.5" << 3;
        QTest::newRow("a negative half too") << "-2.5" << -3;
        QTest::newRow("a real text") << "\"-2.5\"" << -3;
        QTest::newRow("not numeric") << "\"abc\"" << 0;
        QTest::newRow("nan is no number") << "\"nan\"" << 0;
        QTest::newRow("infinity is no number") << "\"inf\"" << 0;
        QTest::newRow("hexadecimal is no number") << "\"0x10\"" << 0;
        QTest::newRow("beyond a double") << "\"1e400\"" << 0;
        // This is a finite double far above the int range; the expected result is 0, not the
        // largest int.
        QTest::newRow("beyond an int") << "1e30" << 0;
        QTest::newRow("beyond 64 bits as digits") << "99999999999999999999" << 0;
        QTest::newRow("a boolean") << "true" << 0;
        QTest::newRow("null") << "null" << 0;
    }
    void integerReader()
    {
        QFETCH(QString, json);
        QFETCH(int, expected);
        QCOMPARE(intOf(parse(json.toUtf8().constData())), expected);
    }

    void payloadDefaults()
    {
        // The text "true" does not switch the flag on, the number 12 becomes the id "12", and a
        // null code counts as absent. The missing services key gives an empty list.
        const auto data = KioskServicesData::fromJson(parse("{\"printTicket\": \"true\", \"kioskId\": 12, "
                                                            "\"branch\": \"Main\", \"branchCode\": null}"));
        QVERIFY(data.services.empty());
        QVERIFY(!data.printTicket);
        QCOMPARE(data.kioskId, QStringLiteral("12"));
        QCOMPARE(data.branchName, Json("Main"));
        QVERIFY(!data.branchCode);

        // A service with no keys at all is active and visible but not bookable online, so a flag
        // the server leaves out does not hide the service.
        const auto service = KioskService::fromJson(Json::object());
        QVERIFY(service.isActive);
        QVERIFY(service.isVisible);
        QVERIFY(!service.isBookableOnline);
        QVERIFY(!service.icon);
    }

    void servicesSortStablyByDisplayOrder()
    {
        // The orders read as a 2, b 0, c 2 (1.5 rounds up), d 0, the bare 7 0 and e 2. A stable
        // sort then puts b, d and the empty service before a, c and e.
        const auto data = KioskServicesData::fromJson(
            parse("{\"services\": ["
                  "{\"queueBranchServiceId\": \"a\", \"displayOrder\": \"2\"},"
                  "{\"queueBranchServiceId\": \"b\", \"displayOrder\": \"x\"},"
                  "{\"queueBranchServiceId\": \"c\", \"displayOrder\": 1.5},"
                  "{\"queueBranchServiceId\": \"d\", \"displayOrder\": 0},"
                  "7,"
                  "{\"queueBranchServiceId\": \"e\", \"displayOrder\": 2, \"isVisible\": false}]}"));
        QStringList order;
        for (const KioskService &s : data.services)
            order << s.queueBranchServiceId;
        // "x" and 0 tie at 0 and keep their order, as do the two 2s; a non-map item is an empty service.
        QCOMPARE(order, (QStringList{"b", "d", "", "a", "c", "e"}));
        // e drops out because it is invisible; the empty service stays because its flags take
        // their defaults.
        QCOMPARE(ids(data.shownServices()), (QStringList{"b", "d", "", "a", "c"}));
    }

    void priorityChoicesLeaveOutTheDefault()
    {
        // std has the largest weight, 99, and would lead the list if the default type were not
        // left out. The rest go by falling weight: p2 with 9, then p1 and p3, which tie at 5 and
        // keep the payload's order.
        const auto data = KioskServicesData::fromJson(parse("{\"customerTypes\": ["
                                                            "{\"customerTypeId\": \"std\", \"isDefault\": true, "
                                                            "\"priorityWeight\": 99},"
                                                            "{\"customerTypeId\": \"p1\", \"priorityWeight\": \"5\"},"
                                                            "{\"customerTypeId\": \"p2\", \"priorityWeight\": 9},"
                                                            "{\"customerTypeId\": \"p3\", \"priorityWeight\": 5}]}"));
        QStringList order;
        for (const KioskCustomerType *t : data.priorityChoices())
            order << t->customerTypeId;
        QCOMPARE(order, (QStringList{"p2", "p1", "p3"}));
    }

    void shownAndBookable()
    {
        // One service is inactive, the other active but invisible, and neither is shown. Without a
        // displayOrder they tie and stay at indexes 0 and 1 for the checks below.
        const auto data = KioskServicesData::fromJson(
            parse("{\"catalogUnavailable\": true, \"services\": ["
                  "{\"queueBranchServiceId\": \"parent\", \"isActive\": false, \"subServices\": ["
                  "  {\"queueBranchServiceId\": \"sub\", \"isBookableOnline\": true}]},"
                  "{\"queueBranchServiceId\": \"hidden\", \"isVisible\": false, \"isBookableOnline\": true}]}"));
        QVERIFY(data.shownServices().empty());
        // The bookable sub-service does not count under its inactive parent, whereas the invisible
        // service does count in the next check: being shown and being bookable are separate
        // questions.
        QVERIFY(!data.services[0].anyBookableOnline());
        QVERIFY(data.services[1].anyBookableOnline());
        QVERIFY(data.anyBookableOnline());
    }

    void findServiceWalksDepthFirst()
    {
        // The id dup occurs twice, under a with a count of 1 and at the top level with 2. Walking
        // a's sub-services before the next top-level service finds the 1 first.
        auto data = KioskServicesData::fromJson(parse(
            "{\"enableVoiceAnnouncement\": true, \"voiceMethod\": \"Tts\", \"voiceType\": \"TicketLanguage\","
            "\"services\": ["
            "{\"queueBranchServiceId\": \"a\", \"subServices\": ["
            "  {\"queueBranchServiceId\": \"dup\", \"inQueueCount\": 1, \"voiceType\": \" AllSystemLanguages \"}]},"
            "{\"queueBranchServiceId\": \"dup\", \"inQueueCount\": 2, \"isActive\": false}]}"));
        QVERIFY(!data.findService(QString()));
        QCOMPARE(data.findService(QStringLiteral("dup"))->inQueueCount, 1);
        // Voice settings are merged value by value: the service gives its own voiceType, trimmed
        // of blanks, and the payload fills in the method and the flag that the service does not
        // carry.
        const KioskVoiceSettings voice = data.voiceFor(QStringLiteral("dup"));
        QCOMPARE(voice.voiceType, std::optional<QString>(QStringLiteral("AllSystemLanguages")));
        QCOMPARE(voice.voiceMethod, std::optional<QString>(QStringLiteral("Tts")));
        QCOMPARE(voice.enableVoiceAnnouncement, std::optional<bool>(true));
        QCOMPARE(data.voiceFor(QStringLiteral("none")).voiceType,
                 std::optional<QString>(QStringLiteral("TicketLanguage")));
    }

    void requiredFieldsAndOptions()
    {
        // The first field has an empty queueBranchServiceRequiredDataId, so its id falls back to
        // srd; the second has both and takes q2. Options and validations that are no maps are kept
        // as entries, so the indexes still match the payload.
        const auto service = KioskService::fromJson(
            parse("{\"serviceRequiredData\": ["
                  "{\"serviceRequiredDataId\": \"srd\", \"queueBranchServiceRequiredDataId\": \"\", \"fieldType\": "
                  "\"text\", \"options\": [{\"id\": 7, \"name\": \"Seven\"}, {\"label\": \"Only\"}, 5, null]},"
                  "{\"serviceRequiredDataId\": \"srd2\", \"queueBranchServiceRequiredDataId\": \"q2\", "
                  "\"isRequired\": \"true\", \"validations\": [{\"ruleCode\": \"maxLen\", \"ruleValue\": 3}, 1]}]}"));
        QCOMPARE(service.fields.size(), size_t(2));
        const KioskRequiredField &first = service.fields[0];
        QCOMPARE(first.id, QStringLiteral("srd"));
        QCOMPARE(first.fieldType, QStringLiteral("TEXT"));
        QCOMPARE(first.options.size(), size_t(4));
        QCOMPARE(first.options[0].value, QStringLiteral("7"));
        QCOMPARE(first.options[0].label, Json("Seven"));
        QCOMPARE(first.options[1].value, QStringLiteral("Only"));
        QCOMPARE(first.options[2].value, QStringLiteral("5"));
        QCOMPARE(first.options[2].label, Json("5"));
        QCOMPARE(first.options[3].value, QString());
        const KioskRequiredField &second = service.fields[1];
        QCOMPARE(second.id, QStringLiteral("q2"));
        // The text "true" is not the JSON true, so the field stays optional.
        QVERIFY(!second.isRequired);
        QCOMPARE(second.validations.size(), size_t(2));
        QCOMPARE(second.validations[0].ruleCode, QStringLiteral("MAXLEN"));
        QCOMPARE(second.validations[1].ruleCode, QString());
    }

    void localizedTexts_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // A plain text is returned untouched, while one picked from a map is trimmed, as the
        // blanks around Hi are further down.
        QTest::newRow("plain text stays as it is, blanks included") << "\"  Hello \""
                                                                    << "ar"
                                                                    << "  Hello ";
        QTest::newRow("text that looks like a list but is not JSON") << "\"[oops\""
                                                                     << "en"
                                                                     << "[oops";
        // The upper-case code in a list item matches the language ar, but map keys are compared as
        // written, so in the next row AR does not serve ar.
        QTest::newRow("list item code AR is found under ar")
            << "[{\"languageCode\": \"AR\", \"text\": \"مرحبا\"}, {\"languageCode\": \"en\", \"text\": \"Hi\"}]"
            << "ar"
            << "مرحبا";
        QTest::newRow("map key AR is not ar, falls back to en") << "{\"AR\": \"x\", \"en\": \" Hi \"}"
                                                                << "ar"
                                                                << "Hi";
        // A blank entry counts as absent, so the choice goes from ar to en and then to the first
        // entry with text.
        QTest::newRow("blank entries for both give the first non-blank")
            << "{\"ar\": \" \", \"en\": \"\", \"fr\": \"Salut\"}"
            << "ar"
            << "Salut";
        QTest::newRow("a map in JSON text") << "\" {\\\"fr\\\": \\\"Bonjour\\\"} \""
                                            << "fr"
                                            << "Bonjour";
        QTest::newRow("a number is nothing") << "5"
                                             << "en"
                                             << "";
        QTest::newRow("nothing non-blank") << "{\"ar\": \" \"}"
                                           << "ar"
                                           << "";
    }
    void localizedTexts()
    {
        QFETCH(QString, json);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(localized(parse(json.toUtf8().constData()), language, QStringLiteral("en")), expected);
    }
};

// No application object is created, since these tests work on plain values and need no event loop.
// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestKioskServices)
#include "tst_kioskservices.moc"
