// The animated texts' settings, typography, colours and pages, as text.
#include <QtTest>

#include "widgets/animatedtext.h"

using Json = nlohmann::ordered_json;

namespace {

// Single quotes become double quotes so that settings can be written without escapes, which means
// that a text inside them cannot hold an apostrophe. A \\n in a C++ literal reaches the parser as
// the JSON escape and becomes a line feed there. Malformed input throws, since parse is called
// with its defaults.
Json json(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Settings that give no view stop the whole program through qFatal instead of failing one row, so
// a variant meant to be refused has to go to readAnimatedText directly, as unknownVariant does.
AnimatedTextView viewOf(const Json &settings, const AnimatedTextReading &reading = {})
{
    std::optional<AnimatedTextView> view = readAnimatedText(settings, QStringLiteral("k"), reading);
    if (!view)
        qFatal("no view");
    return *view;
}

// The two ports differ so that a page shows which host it used where: 7001 turns up in the
// stylesheet address, 7002 in the preconnect link and in font-src.
const WebFontHosts kFonts{QStringLiteral("http://127.0.0.1:7001"), QStringLiteral("http://127.0.0.1:7002")};

// Builds the page in one step from settings to HTML. The space matters for the variants that work
// out pixels from it, such as the circular text and the curved loop.
QString page(const Json &settings, QSizeF space = QSizeF(1920, 1080), const AnimatedTextReading &reading = {})
{
    return viewOf(settings, reading).buildHtml(space, kFonts);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot's _data partner first to fill its rows.
// Because the class with Q_OBJECT stands in a .cpp file, its moc output has to be included at the
// end.
class TestAnimatedText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The direction goes by majority: right-to-left letters must outnumber the others, and a tie
    // or an empty text stays left to right.
    void rightToLeft_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("three each is a tie") << QStringLiteral("abc\u0627\u0628\u062A") << false;
        QTest::newRow("one more Arabic letter") << QStringLiteral("abc\u0627\u0628\u062A\u062B") << true;
        QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << true;
        // One Arabic letter against no Latin one is a majority of 1 to 0, although seven other
        // characters surround it.
        QTest::newRow("digits, blanks and punctuation count for neither") << QStringLiteral("12 .,!? \u0627") << true;
        // Letters beyond ASCII count as left to right too: é and è outvote the single Arabic
        // letter 2 to 1. Counting a to z alone would turn this row around.
        QTest::newRow("accented Latin") << QStringLiteral("\u00E9\u00E8\u0627") << false;
    }
    void rightToLeft()
    {
        QFETCH(QString, text);
        QFETCH(bool, rtl);
        QCOMPARE(TextEffects::isRtlText(text), rtl);
    }

    // Three, four, six or eight hexadecimal digits, with or without #, become rgba(); other input
    // comes back exactly as it was given.
    void cssColor_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("css");
        QTest::newRow("six digits") << "#0f172a"
                                    << "rgba(15, 23, 42, 1.000)";
        // Alpha is the last pair, as in CSS, and not the first as in Qt's own #AARRGGBB: 0x80 is
        // 128, and 128 / 255 gives 0.502.
        QTest::newRow("eight digits, alpha last") << "#ffffff80"
                                                  << "rgba(255, 255, 255, 0.502)";
        // Each digit is doubled, so a becomes aa = 170, b becomes bb = 187 and c becomes cc = 204.
        QTest::newRow("three digits widened") << "#abc"
                                              << "rgba(170, 187, 204, 1.000)";
        // The fourth digit is the alpha and is doubled as well: 8 becomes 88 = 136, and 136 / 255
        // gives 0.533.
        QTest::newRow("four digits without #") << "fff8"
                                               << "rgba(255, 255, 255, 0.533)";
        QTest::newRow("named colour passes") << "red"
                                             << "red";
        // Five digits fit no known length. The blanks around them must survive, so the fallback
        // has to return the input itself and not a trimmed copy.
        QTest::newRow("five digits pass untrimmed") << " #12345 "
                                                    << " #12345 ";
        QTest::newRow("not hexadecimal passes") << "#gg0000"
                                                << "#gg0000";
        // Six characters follow the #, and a number parser would read each pair "+1" as 1. The
        // characters therefore have to be checked as hexadecimal digits, not just handed to a
        // conversion that accepts signs.
        QTest::newRow("a sign is no digit") << "#+1+1+1"
                                            << "#+1+1+1";
    }
    void cssColor()
    {
        QFETCH(QString, input);
        QFETCH(QString, css);
        QCOMPARE(TextEffects::cssColor(input), css);
    }

    // The percentage is held between 5 and 24. Without a pixel size the value stays relative to
    // the viewport, and min() lets the shorter side decide: at 1920 × 1080 and 8 % the candidates
    // are 138.24 px and 77.76 px, so 77.76 px wins.
    void fontSize_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("px");
        QTest::addColumn<QString>("value");
        QTest::newRow("8 %") << 8.0 << 0.0 << "min(calc(90vw * 0.08), calc(90vh * 0.08))";
        QTest::newRow("30 % held at 24") << 30.0 << 0.0 << "min(calc(90vw * 0.24), calc(90vh * 0.24))";
        QTest::newRow("2 % raised to 5") << 2.0 << 0.0 << "min(calc(90vw * 0.05), calc(90vh * 0.05))";
        // With a given pixel size the percentage applies to that length directly: 240 × 0.08 =
        // 19.2.
        QTest::newRow("pixels of a 240 px disc") << 8.0 << 240.0 << "19.2px";
    }
    void fontSize()
    {
        QFETCH(double, percent);
        QFETCH(double, px);
        QFETCH(QString, value);
        AnimatedTypography typography;
        typography.sizePercent = percent;
        // A px of 0 in the table stands for no pixel size and is turned into nullopt, which
        // selects the viewport form.
        QCOMPARE(typography.fontSizeValue(px > 0 ? std::optional<double>(px) : std::nullopt), value);
    }

    // The comparison covers the whole block, so line breaks, indentation and the number of
    // decimals are fixed along with the values. The sample text is there for its direction alone:
    // its two Arabic letters produce the rtl at the end.
    void typographyBlock()
    {
        const AnimatedTypography typography = TextEffects::makeTypography(
            QStringLiteral("mono"), 700, QStringLiteral("#fff"), QStringLiteral("\u0627\u0628"), 8, 1.15);
        QCOMPARE(typography.toCss(), QStringLiteral("font-family: monospace;\n  font-weight: 700;\n  "
                                                    "color: rgba(255, 255, 255, 1.000);\n  "
                                                    "font-size: min(calc(90vw * 0.08), calc(90vh * 0.08));\n  "
                                                    "line-height: 1.15;\n  direction: rtl; unicode-bidi: plaintext;"));
        // A preset name that is not known falls back to the Inter family list instead of leaving
        // the declaration empty.
        AnimatedTypography unknown;
        unknown.fontPreset = QStringLiteral("comic");
        QCOMPARE(unknown.fontFamilyCss(), QStringLiteral("'Inter', 'Helvetica Neue', Arial, sans-serif"));
    }

    void background_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("solid");
        QTest::addColumn<QString>("gradient");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("css");
        QTest::newRow("solid") << "solid"
                               << "#0f172a"
                               << ""
                               << ""
                               << "background: rgba(15, 23, 42, 1.000);";
        QTest::newRow("unknown gradient is midnight")
            << "gradient"
            << ""
            << "neon"
            << ""
            << "background: linear-gradient(105.29deg, #0F172A 0%, #1E1B4B 100%);";
        // An image background needs a usable address. With an empty one the solid colour is
        // painted, so the background never turns into an empty url().
        QTest::newRow("image without address paints the colour") << "image"
                                                                 << "#000"
                                                                 << ""
                                                                 << ""
                                                                 << "background: rgba(0, 0, 0, 1.000);";
        QTest::newRow("image") << "image"
                               << "#000"
                               << ""
                               << "https://cdn.example/a b.png"
                               << "background: url(\"https://cdn.example/a%20b.png\") center/cover no-repeat;";
        // Two kinds of escape work together here. The quote, brace and angle brackets are
        // percent-encoded as part of the address, while the closing parenthesis becomes the CSS
        // escape \\29 with a blank that ends it. The semicolon may stay because it is still inside
        // the quoted string.
        QTest::newRow("image that tries to leave its string")
            << "image"
            << "#000"
            << ""
            << "http://h/x\");}</style>"
            << "background: url(\"http://h/x%22\\29 ;%7D%3C/style%3E\") center/cover no-repeat;";
        // An address with another scheme than a web one is treated like a missing address, and the
        // colour takes its place.
        QTest::newRow("image that is no web address paints the colour") << "image"
                                                                        << "#000"
                                                                        << ""
                                                                        << "javascript:alert(1)"
                                                                        << "background: rgba(0, 0, 0, 1.000);";
        // A colour that is not hexadecimal is kept as text, but characters that could end the
        // declaration or the style element are written as CSS escapes. The blank after each code
        // belongs to the escape: without it, a following hexadecimal digit would be read as part
        // of the code.
        QTest::newRow("colour that tries to close the style") << "solid"
                                                              << "red;}</style>"
                                                              << ""
                                                              << ""
                                                              << "background: red\\3b \\7d \\3c /style\\3e ;";
    }
    void background()
    {
        QFETCH(QString, type);
        QFETCH(QString, solid);
        QFETCH(QString, gradient);
        QFETCH(QString, image);
        QFETCH(QString, css);
        // The four strings go in by position. They share one type, so swapping two of them would
        // still compile and merely paint something else.
        AnimatedBackground background{type, solid, gradient, image};
        QCOMPARE(background.backgroundCss(), css);
    }

    // What each container reads from its settings.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("lenient");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        // The settings give these times in seconds and the view holds milliseconds; the expected
        // text is the animation time followed by the pause.
        QTest::newRow("focus durations default") << QByteArray("{'animationVariant':'trueFocus'}") << false << "focusMs"
                                                 << "490 1900";
        // 0.01 s would be 10 ms and is raised to 50. The negative pause becomes 0, so a pause of
        // nothing is allowed while an animation of no time is not.
        QTest::newRow("focus durations held")
            << QByteArray("{'animationVariant':'trueFocus','trueFocusAnimationDuration':0.01,"
                          "'trueFocusPauseBetweenAnimations':-1}")
            << false << "focusMs"
            << "50 0";
        // 10 s is cut to 3000 ms, and the pause, which is absent here, keeps its own default.
        QTest::newRow("focus duration long")
            << QByteArray("{'animationVariant':'trueFocus','trueFocusAnimationDuration':10}") << false << "focusMs"
            << "3000 1900";
        // The text is split at line feeds and a line of blanks is dropped, but the lines that stay
        // are not trimmed: " Two" keeps its leading blank.
        QTest::newRow("words: empty middle line dropped")
            << QByteArray("{'animationVariant':'rotatingText','rotatingTextWords':'One\\n \\n Two'}") << false
            << "words"
            << "One| Two";
        QTest::newRow("words: empty list gives the defaults")
            << QByteArray("{'animationVariant':'rotatingText','rotatingTextWords':[]}") << false << "words"
            << "Hello|World";
        // Unlike the rotating words, a phrase given as one text is not split at its line feed; it
        // stays a single phrase of two lines.
        QTest::newRow("phrases: a text keeps its line feed")
            << QByteArray("{'animationVariant':'textType','textTypePhrases':'a\\nb'}") << false << "phrases"
            << "a\nb";
        // The two lists differ on purpose in this table: empty rotating words are replaced by
        // defaults, whereas empty phrases are accepted as they are.
        QTest::newRow("phrases: an empty list stays empty")
            << QByteArray("{'animationVariant':'textType','textTypePhrases':[]}") << false << "phrases"
            << "";
        QTest::newRow("phrases: a number is the default full screen")
            << QByteArray("{'animationVariant':'textType','textTypePhrases':7}") << false << "phrases"
            << "Hello World";
        // The lenient flag separates this row from the one before: the same 7 is converted to text
        // when it is set and replaced by the default when it is not.
        QTest::newRow("phrases: a number is its text in a template")
            << QByteArray("{'animationVariant':'textType','textTypePhrases':7}") << true << "phrases"
            << "7";
        // Flags are not converted even in lenient reading. The text 'true' counts as absent, so
        // the loop keeps its default, which is off here and on for the rotating text below.
        QTest::newRow("flag given as text is absent")
            << QByteArray("{'animationVariant':'splitText','splitTextLoop':'true'}") << true << "splitLoop"
            << "false";
        QTest::newRow("rotating loop given as text stays on")
            << QByteArray("{'animationVariant':'rotatingText','rotatingTextLoop':'false'}") << true << "rotatingLoop"
            << "true";
        // The fraction is cut off and not rounded, as 650.9 would otherwise give 651.
        QTest::newRow("weight cut toward zero")
            << QByteArray("{'animationVariant':'blurText','animatedFontWeight':650.9}") << false << "weight"
            << "650";
        QTest::newRow("weight as text in a template")
            << QByteArray("{'animationVariant':'blurText','animatedFontWeight':'700'}") << true << "weight"
            << "700";
        QTest::newRow("weight as text full screen is the default")
            << QByteArray("{'animationVariant':'splitText','animatedFontWeight':'700'}") << false << "weight"
            << "600";
        // A look is the font preset, the gradient preset and the solid colour in that order. The
        // rows below show that these defaults depend on the variant.
        QTest::newRow("split defaults") << QByteArray("{'animationVariant':'splitText'}") << false << "look"
                                        << "serif sunset #0f172a";
        QTest::newRow("circular defaults") << QByteArray("{'animationVariant':'circularText'}") << false << "look"
                                           << "serif midnight #000000";
        QTest::newRow("scrolling defaults") << QByteArray("{'animationVariant':'scrollingVelocity'}") << false << "look"
                                            << "inter midnight #0f172a";
        // Both size keys are present so that the row proves which one counts: 12 is taken from
        // letterSizePercent and the 20 is ignored.
        QTest::newRow("circular size from letterSizePercent")
            << QByteArray("{'animationVariant':'circularText','letterSizePercent':12,'splitTextSizePercent':20}")
            << false << "size"
            << "12.0";
        // The words alone hold three Latin letters and would read left to right. The five Arabic
        // letters of the prefix tip the count, so the direction has to be taken from prefix and
        // words together.
        QTest::newRow("prefix counts for the direction")
            << QByteArray("{'animationVariant':'rotatingText','rotatingTextPrefix':'\u0645\u0631\u062D\u0628\u0627',"
                          "'rotatingTextWords':['ab','c']}")
            << false << "rtl"
            << "true";
        QTest::newRow("a spin of no time is 20 s")
            << QByteArray("{'animationVariant':'circularText','spinDurationSec':0}") << false << "spin"
            << "20.0";
        QTest::newRow("copies held at 50")
            << QByteArray("{'animationVariant':'scrollingVelocity','scrollVelocityNumCopies':100000}") << false
            << "copies"
            << "50";
        QTest::newRow("copies at least 1")
            << QByteArray("{'animationVariant':'scrollingVelocity','scrollVelocityNumCopies':0}") << false << "copies"
            << "1";
        QTest::newRow("alignment from the list")
            << QByteArray("{'animationVariant':'trueFocus','splitTextAlignment':'right'}") << false << "alignment"
            << "right";
        // An alignment is matched against fixed names, so text that carries more than a name is
        // dropped whole instead of being shortened to its valid beginning.
        QTest::newRow("alignment outside the list is centred")
            << QByteArray("{'animationVariant':'trueFocus','splitTextAlignment':'left;}</style>'}") << false
            << "alignment"
            << "center";
    }
    // The name in the what column picks the field to compare. A name that no branch handles leaves
    // the result empty, so a new kind of row needs a branch here. std::get throws if the settings
    // name another variant than the branch expects.
    void reading()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, lenient);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        AnimatedTextReading reading;
        reading.lenient = lenient;
        const AnimatedTextView view = viewOf(json(settings), reading);
        const AnimatedEffect &effect = view.effect;
        QString actual;
        if (what == u"focusMs")
            actual = QStringLiteral("%1 %2")
                         .arg(std::get<TrueFocus>(effect).animationMs)
                         .arg(std::get<TrueFocus>(effect).pauseMs);
        else if (what == u"words")
            actual = std::get<RotatingText>(effect).words.join(QLatin1Char('|'));
        else if (what == u"phrases")
            actual = std::get<TextType>(effect).phrases.join(QLatin1Char('|'));
        else if (what == u"splitLoop")
            actual = std::get<SplitText>(effect).loop ? QStringLiteral("true") : QStringLiteral("false");
        else if (what == u"rotatingLoop")
            actual = std::get<RotatingText>(effect).loop ? QStringLiteral("true") : QStringLiteral("false");
        else if (what == u"weight")
            actual = QString::number(view.typography.fontWeight);
        else if (what == u"look")
            actual = view.typography.fontPreset + QLatin1Char(' ') + view.canvas.gradientPreset + QLatin1Char(' ') +
                     view.canvas.solidColor;
        else if (what == u"size")
            actual = AnimatedPage::real(view.typography.sizePercent);
        else if (what == u"rtl")
            actual = view.typography.isRtl ? QStringLiteral("true") : QStringLiteral("false");
        else if (what == u"spin")
            actual = AnimatedPage::real(std::get<CircularText>(effect).spinDurationSec);
        else if (what == u"copies")
            actual = QString::number(std::get<ScrollingVelocity>(effect).numCopies);
        else if (what == u"alignment")
            actual = std::get<TrueFocus>(effect).alignment;
        QCOMPARE(actual, expected);
    }

    // The variant's name is matched with its case, so circulartext is not circularText. An unknown
    // name and a missing one both give no view, without a fallback variant.
    void unknownVariant()
    {
        QVERIFY(!readAnimatedText(json("{'animationVariant':'circulartext'}"), QStringLiteral("k")));
        QVERIFY(!readAnimatedText(json("{}"), QStringLiteral("k")));
    }

    // The settings hold no size, so the default counts, and that comes from the reading: 5 unless
    // the container sets curvedLoopSize.
    void curvedLoopSizeByContainer()
    {
        AnimatedTextReading schedule;
        schedule.curvedLoopSize = 11;
        QCOMPARE(viewOf(json("{'animationVariant':'curvedLoop'}")).typography.sizePercent, 5.0);
        QCOMPARE(viewOf(json("{'animationVariant':'curvedLoop'}"), schedule).typography.sizePercent, 11.0);
    }

    // Values as the pages write them.
    void pageValues_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QSizeF>("space");
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<QStringList>("lacks");
        const QSizeF hd(1920, 1080);
        // The disc takes 40 % of the shorter side, 600 × 0.4 = 240, and the letters take the
        // default 8 % of the disc, 19.2 px. Without Arabic letters no font stylesheet is linked.
        QTest::newRow("disc of 40 % of 600")
            << QByteArray("{'animationVariant':'circularText'}") << QSizeF(1000, 600)
            << QStringList{"width: 240.0px;", "font-size: 19.2px;", "spinDuration: 20.0", "direction: 1,"}
            << QStringList{"stylesheet"};
        // 40 % of 100 would be 40 px, which is raised to the smallest disc of 60.
        QTest::newRow("smallest disc")
            << QByteArray("{'animationVariant':'circularText','circularDirection':'counterClockwise'}")
            << QSizeF(100, 100) << QStringList{"width: 60.0px;", "direction: -1,"} << QStringList{};
        // The ampersand in the stylesheet address is expected as &amp; because it stands in an
        // HTML attribute. The font host must also appear in the page's content policy, or the
        // browser would refuse the font files.
        QTest::newRow("Arabic circle loads the fonts")
            << QByteArray("{'animationVariant':'circularText','animatedTextContent':'\u0645\u0631\u062D\u0628\u0627'}")
            << hd
            << QStringList{"href=\"http://127.0.0.1:7001/css2?family=Noto+Naskh+Arabic:wght@400;600;700;900&amp;"
                           "display=swap\"",
                           "<link rel=\"preconnect\" href=\"http://127.0.0.1:7002\" crossorigin>", "isRtl: true",
                           "font-src http://127.0.0.1:7002"}
            << QStringList{};
        // The curve's ends lie at 60 and its control point at -340, which is 400 higher, since y
        // grows downwards in SVG.
        QTest::newRow("curved loop on 16:9")
            << QByteArray("{'animationVariant':'curvedLoop'}") << hd
            << QStringList{"fontPx: 75.6", "Q720,-340.0 1540,60", "speed: 2.00"} << QStringList{};
        // The depth of 1000 arrives as 800, because 60 - 800 = -740.
        QTest::newRow("curved loop in a square")
            << QByteArray("{'animationVariant':'curvedLoop','splitTextSizePercent':10,'curvedLoopSpeed':0.5,"
                          "'curvedLoopCurveDepth':1000}")
            << QSizeF(1000, 1000) << QStringList{"fontPx: 56.3", "Q720,-740.0 1540,60", "speed: 0.70"} << QStringList{};
        // A shape other than the known curves puts the control point level with the ends, at 60,
        // and so gives a straight line.
        QTest::newRow("straight loop") << QByteArray("{'animationVariant':'curvedLoop','curvedLoopCurveShape':'wave'}")
                                       << hd << QStringList{"Q720,60.0 1540,60"} << QStringList{};
        // The expected text spans the end of the first row and the start of the second, which ties
        // the directions to their rows: -1, then 1. The speed of 500 is held at 240.
        QTest::newRow("scrolling rows alternate")
            << QByteArray("{'animationVariant':'scrollingVelocity','scrollVelocityRows':['a','b','c'],"
                          "'scrollVelocitySpeed':500}")
            << hd << QStringList{"dir: -1}, {text: \"b\", separator: \" \u2726 \", dir: 1}", "SPEED = 240.0"}
            << QStringList{"skewX"};
        // The skew of 40 degrees is held at 15. With alternation off, no row may have the
        // direction 1; the searched text cannot match inside "dir: -1}".
        QTest::newRow("scrolling rows all one way")
            << QByteArray("{'animationVariant':'scrollingVelocity','scrollVelocityRows':['a','b'],"
                          "'scrollVelocityAlternateRows':false,'scrollVelocitySkewDeg':40}")
            << hd << QStringList{"separator: \" \u2726 \", dir: -1}, {text: \"b\"", "skewX(15.0deg)"}
            << QStringList{"dir: 1}"};
        // A step lasts as long as the animation and the pause together, 490 + 1900 = 2390 ms,
        // while the transition is written in seconds.
        QTest::newRow("focus timing") << QByteArray("{'animationVariant':'trueFocus'}") << hd
                                      << QStringList{"intervalMs: 2390", "transition: filter 0.490s ease",
                                                     "opacity: 0.44;"}
                                      << QStringList{};
        // The cursor character goes into the markup itself and not into a script literal, so < has
        // to become &lt;.
        QTest::newRow("blink half") << QByteArray("{'animationVariant':'textType','textTypeCursorChar':'<'}") << hd
                                    << QStringList{"animation: blink 0.275s", ">&lt;</span>"} << QStringList{};
        // The middle step is a quarter of the way out, -1.2 em / 4 = -0.300 em. Plain Latin text
        // must not open the content policy to a font host.
        QTest::newRow("blur defaults") << QByteArray("{'animationVariant':'blurText'}") << hd
                                       << QStringList{"slideFrom: \"-1.2em\"", "slideMid: \"-0.300em\"", "blurMid: 5.0",
                                                      "staggerMs: 200"}
                                       << QStringList{"stylesheet", "font-src http"};
        // The blur is cut to 50 and a stagger of 0 becomes 100. Coming from the bottom turns the
        // sign of the starting offset.
        QTest::newRow("blur held")
            << QByteArray("{'animationVariant':'blurText','blurTextBlurAmount':80,'blurTextStaggerMs':0,"
                          "'blurTextDirection':'bottom'}")
            << hd << QStringList{"blurFrom: 50.0", "staggerMs: 100", "slideFrom: \"1.2em\""} << QStringList{};
        QTest::newRow("split entrance")
            << QByteArray("{'animationVariant':'splitText','splitTextEffect':'zoom'}") << hd
            << QStringList{".split-piece { display: inline-block; opacity:0; transform:translateY(50px); }"}
            << QStringList{};
    }
    // The parts are searched as plain text, so a change in spacing or decimals on the page fails
    // here too. When a part is missing, the message carries the whole page.
    void pageValues()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QSizeF, space);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, lacks);
        const QString html = page(json(settings), space);
        for (const QString &part : contains)
            QVERIFY2(html.contains(part), qPrintable(part + QStringLiteral("\n") + html));
        for (const QString &part : lacks)
            QVERIFY2(!html.contains(part), qPrintable(part));
    }

    // Nothing a text or colour holds ends its literal, its declaration, its style or its script.
    void hostileTextsStayInPlace_data()
    {
        QTest::addColumn<QString>("variant");
        for (const QString &variant : animationVariants())
            QTest::newRow(qPrintable(variant)) << variant;
    }
    void hostileTextsStayInPlace()
    {
        QFETCH(QString, variant);
        // The text mixes what could end a template literal, a quoted string, a script or a style,
        // and also opens a comment.
        const QString text = QStringLiteral("a`b\\c${d}</script><!--e\"f</style>");
        Json settings = Json::object();
        settings["animationVariant"] = variant.toStdString();
        // All text keys are set for all variants, whether a variant reads them or not; this way
        // the list need not follow which one uses what.
        for (const char *key :
             {"animatedTextContent", "textTypePhrases", "rotatingTextWords", "rotatingTextPrefix", "scrollVelocityRows",
              "scrollVelocitySeparator", "curvedLoopSeparator", "textTypeCursorChar"})
            settings[key] = text.toStdString();
        for (const char *key : {"letterColor", "animatedSolidColor", "textTypeCursorColor", "trueFocusBorderColor",
                                "trueFocusGlowColor", "rotatingTextPillBg", "rotatingTextPillTextColor"})
            settings[key] = "red;}</style><script>x()</script>";
        // Two of the hostile colours belong to the pill, so it is switched on for them to matter.
        settings["rotatingTextPillEnabled"] = true;
        const QString html = page(settings);
        // The counts are those of the page's own single script and style; one more would mean that
        // a value opened or closed an element. <script is counted without its bracket so that a
        // tag with attributes is found as well.
        QCOMPARE(html.count(QStringLiteral("</script>")), 1);
        QCOMPARE(html.count(QStringLiteral("<script")), 1);
        QCOMPARE(html.count(QStringLiteral("</style>")), 1);
        // Inside a script, <!-- changes how an HTML parser looks for the closing tag, so even the
        // opening of a comment may not appear.
        QCOMPARE(html.count(QStringLiteral("<!--")), 0);
    }

    void literals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        // The literal uses double quotes, where a backtick and ${ have no meaning and need no
        // escape.
        QTest::newRow("backtick and interpolation stay plain") << "`${x}`"
                                                               << "\"`${x}`\"";
        // The input is the four characters a, backslash, quote, b. The backslash is doubled and
        // the quote gets one of its own; were the backslash left alone, it would use up the
        // quote's escape.
        QTest::newRow("backslash and quote") << "a\\\"b"
                                             << "\"a\\\\\\\"b\"";
        QTest::newRow("closing script broken up") << "</script>"
                                                  << "\"\\u003c/script>\"";
        QTest::newRow("line separator") << "a\nb"
                                        << "\"a\\nb\"";
    }
    void literals()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(AnimatedPage::jsString(text), literal);
    }

    // Equal settings give the same page, which is what keeps a rebuilt page from reloading.
    void samePageForSameSettings()
    {
        const Json settings = json("{'animationVariant':'rotatingText','rotatingTextWords':['a','b']}");
        QCOMPARE(page(settings), page(settings));
        Json changed = settings;
        changed["letterColor"] = "#ff0000";
        QVERIFY(page(settings) != page(changed));
        const AnimatedTextView circle = viewOf(json("{'animationVariant':'circularText'}"));
        // A default QSizeF is invalid, and without a space there is no disc to measure, so the
        // page is empty.
        QVERIFY(circle.buildHtml(QSizeF(), kFonts).isEmpty());
        // The disc is written in pixels, 160 for 400 and 200 for 500, so the page of a circular
        // text changes with its box.
        QVERIFY(circle.buildHtml(QSizeF(400, 400), kFonts) != circle.buildHtml(QSizeF(500, 500), kFonts));
    }
};

// No application object is created, so the tests here cannot rely on an event loop or on windows.
QTEST_APPLESS_MAIN(TestAnimatedText)

#include "tst_animatedtext.moc"
