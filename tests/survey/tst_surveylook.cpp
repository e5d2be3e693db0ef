// The survey's size unit, page metrics, fonts, CSS gradient angle and the rules of the keyboards and
// choice answers, as pure functions.
#include <QtTest>

#include <cmath>

#include "survey/viewschoices.h"
#include "survey/viewskeyboard.h"
#include "survey/viewslook.h"

using namespace surveylook;

// Calls the survey's free functions and static helpers with fixed inputs and compares what they
// return, without a window, flow or page. A slot ending in _data fills a table, and the slot of
// the same name runs once per row, fetching the columns by name and type. Where a function may
// return nothing, the table marks that with "-" or an invalid QVariant. The slots share no state,
// so a row can be added or run without regard to the others.
class TestSurveyLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void metrics_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("hasLogo");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("logoSide");
        QTest::addColumn<double>("button");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("topSpace");
        QTest::addColumn<double>("bottomSpace");
        // The short side over 909 gives a scale of 1.188. The space above the page is the button's
        // top plus its height plus 8: 38.02 + 76.04 + 8 = 122.06. The same sum holds in the other
        // rows.
        QTest::newRow("full HD without a logo")
            << QSizeF(1920, 1080) << "topCenter" << false << 1080 / 909. << 54. << 76.04 << 38.02 << 122.06 << 0.;
        // With a logo at the top the button moves up until the centres line up: 8.98 + 76.04 / 2 =
        // 47, which is half the logo's 54 plus 20.
        QTest::newRow("full HD, logo at the top")
            << QSizeF(1920, 1080) << "topLeft" << true << 1080 / 909. << 54. << 76.04 << 8.98 << 93.02 << 0.;
        // A logo at the bottom leaves the numbers at the top as they are without one, and takes 82
        // at the foot of the page instead.
        QTest::newRow("full HD, logo at the bottom")
            << QSizeF(1920, 1080) << "bottomRight" << true << 1080 / 909. << 54. << 76.04 << 38.02 << 122.06 << 82.;
        // The shorter side counts, so turning the screen changes nothing.
        QTest::newRow("portrait gives the same")
            << QSizeF(1080, 1920) << "topCenter" << false << 1080 / 909. << 54. << 76.04 << 38.02 << 122.06 << 0.;
        // 480 / 909 is 0.528, which is raised to 0.55.
        QTest::newRow("small screen held at the floor")
            << QSizeF(800, 480) << "topCenter" << false << 0.55 << 32. << 48. << 17.6 << 73.6 << 0.;
        // The centres line up here too: 12 + 48 / 2 = 36, and half the logo's 32 plus 20 is 36.
        QTest::newRow("small screen, logo at the top")
            << QSizeF(800, 480) << "topRight" << true << 0.55 << 32. << 48. << 12. << 68. << 0.;
        // 2160 / 909 is 2.376, which is cut to 1.6.
        QTest::newRow("4K held at the ceiling")
            << QSizeF(3840, 2160) << "topCenter" << false << 1.6 << 96. << 96. << 48. << 152. << 0.;
        QTest::newRow("no logo: the position changes nothing")
            << QSizeF(1920, 1080) << "bottomLeft" << false << 1080 / 909. << 54. << 76.04 << 38.02 << 122.06 << 0.;
    }
    void metrics()
    {
        QFETCH(QSizeF, window);
        QFETCH(QString, position);
        QFETCH(bool, hasLogo);
        // Flag and position are joined into one value first, so the functions below needn't ask
        // again whether there is a logo.
        const LogoPlace logo = logoPlace(hasLogo, position);
        QFETCH(double, logoSide);
        // The table is rounded to two decimals, so an exact comparison would fail: 64 / 909 * 1080
        // is 76.0396, written as 76.04.
        const auto near = [](double a, double b) { return std::abs(a - b) < 0.01; };
        QFETCH(double, scale);
        QVERIFY(near(surveyScale(window), scale));
        QFETCH(double, button);
        QFETCH(double, top);
        QFETCH(double, topSpace);
        QFETCH(double, bottomSpace);
        // A bare QVERIFY would show the expression alone; the message adds the value that was
        // computed.
        QVERIFY2(near(logoHeight(window), logoSide), qPrintable(QString::number(logoHeight(window))));
        QVERIFY2(near(backButtonHeight(window), button), qPrintable(QString::number(backButtonHeight(window))));
        QVERIFY2(near(backButtonTop(window, logo), top), qPrintable(QString::number(backButtonTop(window, logo))));
        QVERIFY2(near(pageTopSpace(window, logo), topSpace), qPrintable(QString::number(pageTopSpace(window, logo))));
        QVERIFY(near(pageBottomSpace(window, logo), bottomSpace));
    }

    // The button starts on the side where reading starts and changes sides when a logo sits in
    // that same top corner. A logo at the bottom, in the centre or in the opposite corner leaves
    // it where it is.
    void backButtonSide_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<bool>("hasLogo");
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("left");
        QTest::newRow("left to right: leading side") << false << true << "topCenter" << true;
        QTest::newRow("left to right, logo top left: moves right") << false << true << "topLeft" << false;
        QTest::newRow("left to right, logo bottom left: stays") << false << true << "bottomLeft" << true;
        // The position names the button's own corner, but without a logo it has no effect.
        QTest::newRow("right to left: leading side") << true << false << "topRight" << false;
        QTest::newRow("right to left, logo top right: moves left") << true << true << "topRight" << true;
        QTest::newRow("right to left, logo top left: stays right") << true << true << "topLeft" << false;
        QTest::newRow("no logo: the position changes nothing") << false << false << "topLeft" << true;
    }
    void backButtonSide()
    {
        QFETCH(bool, rightToLeft);
        QFETCH(bool, hasLogo);
        QFETCH(QString, position);
        QFETCH(bool, left);
        QCOMPARE(backIsOnLeft(rightToLeft, logoPlace(hasLogo, position)), left);
    }

    void fonts()
    {
        QCOMPARE(surveyFontFamily(u"ar"_qs), u"IBMPlexSansArabic"_qs);
        // Each family names the other as its fallback, so a text mixing Arabic and Latin letters
        // finds glyphs for both.
        QCOMPARE(surveyFontFallback(u"ar"_qs), QStringList{u"Inter"_qs});
        QCOMPARE(surveyHeadingWeight(u"ar"_qs), 400);
        // An empty code and a language with no entry of its own are treated like English.
        for (const QString &code : {u"en"_qs, u"fr"_qs, QString()}) {
            QCOMPARE(surveyFontFamily(code), u"Inter"_qs);
            QCOMPARE(surveyFontFallback(code), QStringList{u"IBMPlexSansArabic"_qs});
            QCOMPARE(surveyHeadingWeight(code), 600);
        }
        QCOMPARE(textSizeFactor(u"small"_qs), 0.85);
        QCOMPARE(textSizeFactor(u"extraLarge"_qs), 1.5);
        // An unknown size name leaves the text at its normal size.
        QCOMPARE(textSizeFactor(u"whatever"_qs), 1.0);
    }

    // CSS angles turn clockwise from 0, which points up, so 90 points right. The start and end
    // columns are points in the coordinates of the box.
    void gradientAngle_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QRectF>("box");
        // Where the gradient's left and right ends land.
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::newRow("90 stays left to right") << 90. << QRectF(0, 0, 200, 100) << QPointF(0, 50) << QPointF(200, 50);
        // The line passes through the centre (100, 50) and is as long as the height, 100, not the
        // width, 200.
        QTest::newRow("180 runs top to bottom over the height")
            << 180. << QRectF(0, 0, 200, 100) << QPointF(100, 0) << QPointF(100, 100);
        QTest::newRow("0 runs bottom to top") << 0. << QRectF(0, 0, 200, 100) << QPointF(100, 100) << QPointF(100, 0);
        // The CSS length is 100 * sin 45 + 100 * cos 45, about 141.4, which is the diagonal of the
        // square.
        QTest::newRow("45 on a square reaches the corners")
            << 45. << QRectF(0, 0, 100, 100) << QPointF(0, 100) << QPointF(100, 0);
    }
    void gradientAngle()
    {
        QFETCH(double, angle);
        QFETCH(QRectF, box);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        const QTransform t = cssGradientTransform(angle, box).toTransform();
        // The transform is meant for a gradient drawn from left to right, so the middles of the
        // box's left and right edges are mapped and compared with the expected ends.
        const QPointF a = t.map(QPointF(box.left(), box.center().y()));
        const QPointF b = t.map(QPointF(box.right(), box.center().y()));
        QVERIFY2(QLineF(a, start).length() < 0.01, qPrintable(QStringLiteral("%1,%2").arg(a.x()).arg(a.y())));
        QVERIFY2(QLineF(b, end).length() < 0.01, qPrintable(QStringLiteral("%1,%2").arg(b.x()).arg(b.y())));
    }
    // With no width there is nothing to scale from, so the transform has to leave points alone.
    void gradientOfAnEmptyBox() { QVERIFY(cssGradientTransform(45, QRectF(0, 0, 0, 50)).isIdentity()); }

    // The scheme decides: http and https addresses pass, while files, resources, inline data and
    // empty text give an empty result.
    void pictures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("https") << "https://example.org/a.png" << true;
        QTest::newRow("http") << "http://127.0.0.1/a.png" << true;
        QTest::newRow("a local file is never read") << "file:///etc/passwd" << false;
        QTest::newRow("qrc") << "qrc:/x.png" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pictures()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        QCOMPARE(!fetchablePicture(address).isEmpty(), fetched);
    }

    // A start and end of -1 mean that the field reports no selection. A maxLength of 0 in the
    // table stands for no limit and is turned into an empty optional below.
    void keyboardInsert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("result"); // "-" when the key is ignored
        QTest::addColumn<int>("caret");
        QTest::newRow("no selection types at the end") << "ab" << -1 << -1 << "c" << 0 << false << "abc" << 3;
        QTest::newRow("at the caret") << "ac" << 1 << 1 << "b" << 0 << false << "abc" << 2;
        QTest::newRow("the whole text selected is replaced") << "hello" << 0 << 5 << "x" << 0 << false << "x" << 1;
        QTest::newRow("shift upper-cases") << "" << 0 << 0 << "a" << 0 << true << "A" << 1;
        QTest::newRow("shift leaves a comma") << "" << 0 << 0 << "," << 0 << true << "," << 1;
        // Nine characters of ten leave room for one, so the first letter of the key is kept and
        // the second dropped.
        QTest::newRow("two-letter key cut to the room")
            << "123456789" << -1 << -1 << "لا" << 10 << false << "123456789ل" << 10;
        QTest::newRow("no room: ignored") << "1234567890" << -1 << -1 << "a" << 10 << false << "-" << 0;
        // The selection is taken out before the room is counted: 10 - 2 leaves 8, so both letters
        // fit and the caret lands after them at 2.
        QTest::newRow("a full field takes a key over its selection")
            << "1234567890" << 0 << 2 << "ab" << 10 << false << "ab34567890" << 2;
    }
    void keyboardInsert()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, key);
        QFETCH(int, maxLength);
        QFETCH(bool, shift);
        QFETCH(QString, result);
        QFETCH(int, caret);
        // The leading :: is needed because this slot has the same name as the function under test;
        // without it the call would find the slot.
        const auto edit =
            ::keyboardInsert(text, start, end, key, maxLength > 0 ? std::optional(maxLength) : std::nullopt, shift);
        // An ignored key returns no edit at all, so the row's caret value isn't looked at.
        if (result == u"-"_qs) {
            QVERIFY(!edit);
            return;
        }
        QVERIFY(edit);
        QCOMPARE(edit->text, result);
        QCOMPARE(edit->caret, caret);
    }

    void keyboardBackspace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("caret");
        // The letter at index 1 goes and the caret follows it back from 2 to 1.
        QTest::newRow("one before the caret") << "abc" << 2 << 2 << "ac" << 1;
        QTest::newRow("no selection deletes at the end") << "abc" << -1 << -1 << "ab" << 2;
        // The end is exclusive: 1 to 3 removes "bc", and the caret stays at the start of the gap.
        QTest::newRow("a selection goes whole") << "abcd" << 1 << 3 << "ad" << 1;
        // One key types both letters, but deleting works letter by letter, so the first letter is
        // left after one press.
        QTest::newRow("the two-letter key takes two presses") << "لا" << 2 << 2 << "ل" << 1;
        // Nothing to delete returns no edit rather than an unchanged text.
        QTest::newRow("nothing before the caret") << "abc" << 0 << 0 << "-" << 0;
        QTest::newRow("empty") << "" << -1 << -1 << "-" << 0;
    }
    void keyboardBackspace()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, result);
        QFETCH(int, caret);
        const auto edit = ::keyboardBackspace(text, start, end);
        if (result == u"-"_qs) {
            QVERIFY(!edit);
            return;
        }
        QVERIFY(edit);
        QCOMPARE(edit->text, result);
        QCOMPARE(edit->caret, caret);
    }

    // Counts what a reader sees as one character, which can be fewer than QString::size() gives.
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("plain") << "hello" << 5;
        QTest::newRow("a combining accent is one") << QString::fromUtf8("e\xCC\x81") << 1;
        QTest::newRow("an emoji of two code units is one") << QString::fromUtf8("\xF0\x9F\x98\x80") << 1;
        // Five UTF-16 code units, two for each emoji and one for the joiner, count as one.
        QTest::newRow("a family joined by zero-width joiners is one")
            << QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB") << 1;
        // Two letters, a space and four letters make 7: the space counts, and the first two
        // letters count separately even though they are drawn joined.
        QTest::newRow("arabic letters") << u"لا شكرا"_qs << 7;
        QTest::newRow("empty") << "" << 0;
    }
    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(graphemeCount(text), count);
    }

    // The file numbers run against the scores: 5 takes the file starting with 01 and 1 the one
    // starting with 05.
    void faces_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("asset");
        QTest::newRow("1 very sad") << 1. << "05_very_sad";
        QTest::newRow("2 sad") << 2. << "04_sad";
        QTest::newRow("3 normal") << 3. << "03_normal";
        QTest::newRow("4 happy") << 4. << "02_happy";
        QTest::newRow("5 very happy") << 5. << "01_very_happy";
        // Rounding would give 5 and the wrong face; the fraction is cut off instead.
        QTest::newRow("4.9 is truncated") << 4.9 << "02_happy";
        QTest::newRow("0 neutral") << 0. << "03_normal";
        QTest::newRow("6 neutral") << 6. << "03_normal";
        // Converting NaN to an integer is undefined in C++, so it has to be caught before the
        // score is truncated.
        QTest::newRow("not a number neutral") << std::nan("") << "03_normal";
    }
    void faces()
    {
        QFETCH(double, score);
        QFETCH(QString, asset);
        QCOMPARE(surveychoices::faceAsset(score), u"assets/images/Plesko/"_qs + asset + u".svg"_qs);
    }

    // Hexadecimal code points are joined by dashes, and blanks around the text are ignored. One
    // bad part rejects the whole text, so no half-built emoji comes out.
    void codePoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result"); // "-" for none
        QTest::newRow("one") << "1F600" << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("joined") << " 1F469-200D-1F4BB "
                                << QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB");
        QTest::newRow("not hexadecimal") << "zz"
                                         << "-";
        // The dash at the end leaves an empty second part, which isn't skipped.
        QTest::newRow("an empty code point") << "1F600-"
                                             << "-";
        // Unicode ends at 10FFFF, one below this value.
        QTest::newRow("past the last plane") << "110000"
                                             << "-";
        // D800 to DFFF are halves of UTF-16 pairs and stand for no character by themselves.
        QTest::newRow("a lone surrogate") << "D800"
                                          << "-";
        QTest::newRow("blank") << "  "
                               << "-";
    }
    void codePoints()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        const auto chars = surveychoices::emojiFromCodePoint(text);
        QCOMPARE(chars.value_or(u"-"_qs), result);
    }

    void toggle_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("single");
        QTest::addColumn<int>("max");
        QTest::addColumn<QVariant>("result"); // invalid: nothing reported
        QTest::newRow("single: another replaces") << QStringList{"a"} << "b" << true << 1 << QVariant(QStringList{"b"});
        // Choosing the same answer again keeps it and still reports it, so a single choice can't
        // be cleared this way.
        QTest::newRow("single: the same again") << QStringList{"a"} << "a" << true << 1 << QVariant(QStringList{"a"});
        // The new value goes to the end; the list is neither sorted nor put in the order of the
        // options.
        QTest::newRow("multiple: added in the order chosen")
            << QStringList{"c", "a"} << "b" << false << 3 << QVariant(QStringList{"c", "a", "b"});
        QTest::newRow("multiple: removed") << QStringList{"c", "a"} << "c" << false << 3 << QVariant(QStringList{"a"});
        // With three of three chosen, a fourth gives no result, which differs from reporting an
        // empty list.
        QTest::newRow("multiple: past the limit nothing")
            << QStringList{"a", "b", "c"} << "d" << false << 3 << QVariant();
        // The limit applies to adding, so removing still works when it is reached.
        QTest::newRow("multiple: at the limit a chosen one still goes")
            << QStringList{"a", "b", "c"} << "b" << false << 3 << QVariant(QStringList{"a", "c"});
    }
    void toggle()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, value);
        QFETCH(bool, single);
        QFETCH(int, max);
        QFETCH(QVariant, result);
        const auto next = surveychoices::toggle(selected, value, single, max);
        // Whether there is a result is compared first, so the lists are compared when both sides
        // have one.
        QCOMPARE(next.has_value(), result.isValid());
        if (next)
            QCOMPARE(*next, result.toStringList());
    }

    void numericRanges_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("buttons");
        // Both ends count: 10 - 0 + 1 = 11 buttons, the largest range shown as buttons here. One
        // more value switches to the keypad, which gets no button values.
        QTest::newRow("0 to 10: eleven buttons") << 0. << 10. << false << 11;
        QTest::newRow("0 to 11: the keypad") << 0. << 11. << true << 0;
        QTest::newRow("1 to 5") << 1. << 5. << false << 5;
        QTest::newRow("maximum below minimum: the keypad") << 5. << 1. << true << 0;
    }
    void numericRanges()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, keypad);
        QFETCH(int, buttons);
        QCOMPARE(SurveyChoices::usesKeypad(min, max), keypad);
        QCOMPARE(SurveyChoices::numericValues(min, max).size(), buttons);
    }

    void numberedButtonsReportTheKindOfTheirRange()
    {
        // A range written 1.0 to 5.0 reports reals, one written 1 to 5 integers.
        const QVariantList reals = SurveyChoices::numericValues(1.0, 5.0, false);
        QCOMPARE(reals.first().typeId(), QMetaType::Double);
        QCOMPARE(reals.last().toDouble(), 5.0);
        QCOMPARE(SurveyChoices::numericValues(1, 5).first().typeId(), QMetaType::Int);
    }

    void stars()
    {
        QCOMPARE(SurveyChoices::starValues(1, 5), (QVariantList{1, 2, 3, 4, 5}));
        // Both ends are cut to whole numbers, 0.9 to 0 and 3.7 to 3, so the row has four stars.
        QCOMPARE(SurveyChoices::starValues(0.9, 3.7), (QVariantList{0, 1, 2, 3}));
        QVERIFY(SurveyChoices::starValues(5, 1).isEmpty());
        // Room for five stars of 100 in 600: (600 - 16) / 5 - 16.
        QCOMPARE(surveychoices::starSize(600, 150, 5), (600 - 16) / 5. - 16);
        // The formula gives (60 - 16) / 5 - 16 = -7.2 here, so the size is held at 24.
        QCOMPARE(surveychoices::starSize(60, 150, 5), 24.);
        // A negative width gives the full size of 150 instead of being put through the formula.
        QCOMPARE(surveychoices::starSize(-1, 150, 5), 150.);
    }

    void numberTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("number");
        QTest::newRow("integer") << "50" << QVariant(50);
        QTest::newRow("decimal") << "2.5" << QVariant(2.5);
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("letters") << "5a" << QVariant();
        QTest::newRow("not a number") << "nan" << QVariant();
        QTest::newRow("infinity") << "inf" << QVariant();
        QTest::newRow("hexadecimal") << "0x10" << QVariant();
    }
    void numberTexts()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, number);
        const auto read = SurveyNumericInput::readNumber(text);
        // Presence is checked first, and the values are then compared as doubles, so this doesn't
        // show whether 50 was read as an integer or a real.
        QCOMPARE(read.has_value(), number.isValid());
        if (read)
            QCOMPARE(read->toDouble(), number.toDouble());
    }

    void plainNumbers()
    {
        QCOMPARE(SurveyNumericInput::plainNumber(10), u"10"_qs);
        QCOMPARE(SurveyNumericInput::plainNumber(2.5), u"2.5"_qs);
        // A real keeps its decimal while the integer 10 above is written without one, so the text
        // shows which kind the number was.
        QCOMPARE(SurveyNumericInput::plainNumber(10.0), u"10.0"_qs);
    }
};

// No application object is created, which suits pure functions; a test needing an event loop or a
// window doesn't fit here.
QTEST_APPLESS_MAIN(TestSurveyLook)
#include "tst_surveylook.moc"
