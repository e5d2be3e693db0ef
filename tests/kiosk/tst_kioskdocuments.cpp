/*
 * Puts the JSON documents under assets/kiosk through the kiosk's own parsing, merging and
 * resolving calls and checks the results. The folder is found through PLAYER_SOURCE_DIR, so that
 * variable has to be set before the program starts. Most tests get their JSON from one helper that
 * turns a failed read into JSON null, and go on to check the shape or the values that come out.
 * The icon test hands over a path instead, because the icon set reads its document itself and
 * keeps it for the whole process. Slots ending in _data supply the rows for the slot of the same
 * name.
 */
#include <QtTest>

#include "base/jsontext.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklandscape.h"
#include "kiosk/kioskstrings.h"
#include "kiosk/lucideiconset.h"

using namespace kiosk;

namespace {

// With PLAYER_SOURCE_DIR set to /src, lucide-icons.json becomes
// /src/assets/kiosk/lucide-icons.json. An unset variable reads as an empty string, which leaves
// the absolute path /assets/kiosk/lucide-icons.json and so most likely a file that cannot be
// opened.
QString documentPath(const char *name)
{
    return qEnvironmentVariable("PLAYER_SOURCE_DIR") + QStringLiteral("/assets/kiosk/") + QLatin1String(name);
}

// A file that cannot be opened and a text that parseJsonObject gives no value for both end as JSON
// null, so a caller cannot tell the two apart and has to assert on the shape it needs.
OrderedJson document(const char *name)
{
    QFile file(documentPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return parseJsonObject(file.readAll()).value_or(nullptr);
}

} // namespace

// The kiosk documents that ship with the player, read the way the kiosk reads them.
class TestKioskDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The portrait canvas is 1920 units high and the landscape one 1080. In both the footer
    // buttons must start below the middle (960 and 540) and end on the canvas, so a template
    // change that moves them has to satisfy both layouts.
    void paperTemplateKeepsTheFooterOnTheCanvas()
    {
        const OrderedJson templates = document("kiosk-templates.json");
        // The null first argument stands where a screen's own configuration would go, so what is
        // tested here is the default by itself.
        const OrderedJson config = openKioskConfig(nullptr, document("kiosk-default-config.json"));
        QVERIFY(config.is_object());
        const OrderedJson design = resolveDesign(jmap(jsonMember(config, "design")), KioskTemplates(templates));
        QCOMPARE(KioskTemplates(templates).defaultTemplate(), QStringLiteral("paper"));

        // Without these two the footer buttons would sit at the top, under everything else.
        const auto buttonsTop = jn(design, QStringLiteral("layout.footerButtons.top"));
        const auto noteTop = jn(design, QStringLiteral("layout.footerNote.top"));
        // Both values are optionals that are dereferenced below, so the test has to stop here if
        // either is absent.
        QVERIFY(buttonsTop && noteTop);
        // A design that states no height counts as 76, which puts the lowest allowed top at 1920 -
        // 76 = 1844 in portrait and 1080 - 76 = 1004 in landscape.
        const double buttonsHeight = jn(design, QStringLiteral("layout.footerButtons.metrics.height")).value_or(76);
        QVERIFY(*buttonsTop > 960 && *buttonsTop + buttonsHeight <= 1920);
        // The note may touch the buttons but not run into them: with the buttons at 1800, a note
        // ending at 1800 passes and one ending at 1801 fails.
        QVERIFY(noteBottomOf(jmap(jsonMember(design, "layout")), *noteTop) <= *buttonsTop);

        const OrderedJson landscape = landscapeDesign(design);
        // The fallback of -1 lies outside the accepted range, so an absent top fails the next
        // check instead of slipping through.
        const double landscapeTop = jn(landscape, QStringLiteral("layout.footerButtons.top")).value_or(-1);
        QVERIFY(landscapeTop > 540 && landscapeTop + buttonsHeight <= 1080);
        // With both edges absent this compares 0 > 0 and fails, so the landscape design has to
        // supply a list area with a real height.
        QVERIFY(jn(landscape, QStringLiteral("layout.split.listBottom")).value_or(0) >
                jn(landscape, QStringLiteral("layout.split.listTop")).value_or(0));

        // The fills that the resolution fills in are the template's colours.
        QCOMPARE(jget(design, QStringLiteral("buttons.primary.fill")), jget(design, QStringLiteral("colors.accent")));
        // The comparison above shows that the two values are equal, not that they are usable; this
        // line requires the accent to parse as a colour.
        QVERIFY(css(jget(design, QStringLiteral("colors.accent"))).isValid());
        QVERIFY(css(jget(design, QStringLiteral("background.base"))).alpha() == 255);
    }

    // The screen's object holds a single key. That key must win over the default, while languages,
    // which the screen does not mention, must still arrive from the default document.
    void screenConfigurationMergesOverTheDefault()
    {
        const OrderedJson config =
            openKioskConfig(OrderedJson{{"defaultLanguage", "ar"}}, document("kiosk-default-config.json"));
        QCOMPARE(jget(config, QStringLiteral("defaultLanguage")), OrderedJson("ar"));
        QVERIFY(jget(config, QStringLiteral("languages")).is_array());
    }

    // These codes are looked up as member names of the strings document exactly as spelt here.
    // pluralTexts goes through KioskStrings instead and passes codes such as de and es, so the two
    // lists are not interchangeable.
    void everyTextInFiveLanguages_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"en", "ar", "fr", "gr", "sp"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void everyTextInFiveLanguages()
    {
        QFETCH(QString, code);
        const OrderedJson strings = document("kiosk-ui-strings.json");
        const OrderedJson &texts = jsonMember(strings, code.toLatin1().constData());
        // A language without its object would fail for whichever key comes first; stopping here
        // makes it plain that the whole language is absent.
        QVERIFY(texts.is_object());
        for (const char *key : {"back",
                                "startAgain",
                                "haveBooking",
                                "error.outOfService",
                                "error.notSetUp",
                                "error.load",
                                "retry",
                                "noContinue",
                                "choice.chooseOne",
                                "choice.chooseAny",
                                "choice.yes",
                                "choice.no",
                                "file.choose",
                                "file.change",
                                "file.up",
                                "file.none",
                                "keyboard.next",
                                "choice.chosen_other",
                                "field.required",
                                "review.service",
                                "review.wait",
                                "ticket.waitValue",
                                "checkIn",
                                "keyboard.clear",
                                "keyboard.symbols",
                                "date.hour",
                                "date.minute"}) {
            const OrderedJson &text = jsonMember(texts, key);
            // The type is tested before the text is fetched, because get<std::string>() throws on
            // any other type. The key is the failure message, and as a failure ends the row, the
            // first bad key of a language is the one reported.
            QVERIFY2(text.is_string() && !text.get<std::string>().empty(), key);
        }
        // The waiting time is put in place of {{minutes}}, so a translation that loses the
        // placeholder would have nowhere to show the number.
        for (const char *key : {"review.wait", "ticket.waitValue"})
            QVERIFY2(readString(texts, key).contains(QLatin1String("{{minutes}}")), key);
    }

    // The rows sit on the edges of the plural rules, where languages part: 0 takes the singular in
    // French but the plural in German. A new language needs a row for each form it distinguishes.
    void pluralTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English one") << "en" << qint64(1) << "1 option chosen";
        QTest::newRow("English other") << "en" << qint64(2) << "2 options chosen";
        // Arabic has six plural forms, chosen partly by the count modulo 100: 3 gives few, 11
        // gives many, and 100 leaves 0, which gives other. The texts for zero and two spell the
        // amount in words and contain no digit.
        QTest::newRow("Arabic zero") << "ar" << qint64(0) << QStringLiteral("لم يتم اختيار أي خيار");
        QTest::newRow("Arabic two") << "ar" << qint64(2) << QStringLiteral("تم اختيار خيارين");
        QTest::newRow("Arabic few") << "ar" << qint64(3) << QStringLiteral("تم اختيار 3 خيارات");
        QTest::newRow("Arabic many") << "ar" << qint64(11) << QStringLiteral("تم اختيار 11 خياراً");
        QTest::newRow("Arabic other") << "ar" << qint64(100) << QStringLiteral("تم اختيار 100 خيار");
        QTest::newRow("French zero is singular") << "fr" << qint64(0) << "0 option choisie";
        QTest::newRow("French other") << "fr" << qint64(2) << "2 options choisies";
        QTest::newRow("German") << "de" << qint64(4) << QStringLiteral("4 Optionen gewählt");
        QTest::newRow("German zero") << "de" << qint64(0) << QStringLiteral("0 Optionen gewählt");
        QTest::newRow("Spanish one") << "es" << qint64(1) << QStringLiteral("1 opción elegida");
        QTest::newRow("Spanish other") << "es" << qint64(5) << "5 opciones elegidas";
        // A code with a region is not cut down to its language: de-AT does not find the German
        // texts and falls back to English.
        QTest::newRow("Austrian German reads English") << "de-AT" << qint64(1) << "1 option chosen";
    }

    void pluralTexts()
    {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(KioskStrings(document("kiosk-ui-strings.json"), language).plural(count), expected);
    }

    void iconSet()
    {
        // Loading keeps whatever the process read first, so the set must be empty here for the
        // shipped document to be the one that is looked at.
        LucideIconSet::resetForTests();
        LucideIconSet::load(documentPath("lucide-icons.json"));
        // The fallback of every service icon, and plain child markup without its own stroke settings.
        const auto layers = LucideIconSet::paths(QStringLiteral("layers"));
        QVERIFY(layers && layers->startsWith(QLatin1String("<path")));
        QVERIFY(!layers->contains(QLatin1String("stroke")));
        QVERIFY(LucideIconSet::paths(QStringLiteral("calendar-check")));
        // An unknown name has to give no value, which lets a caller notice it and choose a
        // fallback icon.
        QVERIFY(!LucideIconSet::paths(QStringLiteral("no-such-icon")));
        LucideIconSet::resetForTests();
        QVERIFY(QFile::exists(documentPath("lucide-icons.LICENSE")));
    }
};

// A QCoreApplication is enough here, since the tests handle files, JSON and colour values and open
// no window.
QTEST_GUILESS_MAIN(TestKioskDocuments)
#include "tst_kioskdocuments.moc"
