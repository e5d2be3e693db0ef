/*
 * Checks how style values from a JSON configuration become colours and sizes. Each row writes its
 * value as JSON, so that texts, numbers, lists and null can all be tried, and states what must
 * come out, including the result for input that cannot be used. Two tests cover colour texts,
 * giving a colour an opacity and choosing a readable ink for a fill, and one covers the mixing of
 * two colours. The last runs four word scales through one table.
 */
#include <QtTest>

#include "kiosk/kioskcolours.h"
#include "kiosktestfields.h"

using namespace kiosk;

class TestKioskColours : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Opacity is applied to three or six hexadecimal digits, with or without the hash; #fc0 is
    // read as ffcc00, thus 255, 204, 0. Other texts come back unchanged, while null and numbers
    // give an empty text.
    void opacity_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three digits are doubled") << "'#fc0'" << 0.5 << "rgba(255, 204, 0, 0.5)";
        QTest::newRow("without the hash") << "'fc0'" << 0.5 << "rgba(255, 204, 0, 0.5)";
        QTest::newRow("a whole alpha keeps a digit after the point") << "'#000000'" << 0.0 << "rgba(0, 0, 0, 0.0)";
        QTest::newRow("one") << "'#FFFFFF'" << 1.0 << "rgba(255, 255, 255, 1.0)";
        QTest::newRow("a name keeps its opacity") << "'red'" << 0.5 << "red";
        QTest::newRow("eight digits keep theirs") << "'#11223344'" << 0.5 << "#11223344";
        QTest::newRow("rgb() keeps its own") << "'rgb(1, 2, 3)'" << 0.5 << "rgb(1, 2, 3)";
        QTest::newRow("six characters that are not hexadecimal") << "'#12345g'" << 0.5 << "#12345g";
        // This text has six characters like a plain colour, and Qt's own number parsing would
        // accept the sign, so the digits have to be checked one by one.
        QTest::newRow("a sign is no digit") << "'+12345'" << 0.5 << "+12345";
        QTest::newRow("none reads as empty") << "null" << 0.5 << "";
        QTest::newRow("a number is no colour text") << "123" << 0.5 << "";
    }

    void opacity()
    {
        QFETCH(QString, json);
        QFETCH(double, alpha);
        QFETCH(QString, expected);
        QCOMPARE(withAlpha(dq(json.toUtf8().constData()), alpha), expected);
    }

    // A dark fill takes white ink and a light one #111111. A fill that is not written in
    // hexadecimal digits counts as light, so even rgb(0, 0, 0) gets the dark ink.
    void ink_data()
    {
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("expected");
        QTest::newRow("white") << "'#FFFFFF'"
                               << "#111111";
        QTest::newRow("black, three digits") << "'#000'"
                                             << "#FFFFFF";
        QTest::newRow("black, six digits") << "'000000'"
                                           << "#FFFFFF";
        // 119 / 255 is 0.47, but the luminance is linear light and comes to 0.18, so this grey is
        // on the dark side of the limit.
        QTest::newRow("mid grey is dark (luminance 0.18)") << "'#777777'"
                                                           << "#FFFFFF";
        QTest::newRow("rgb() is not measured") << "'rgb(0, 0, 0)'"
                                               << "#111111";
        QTest::newRow("none is not measured") << "null"
                                              << "#111111";
    }

    void ink()
    {
        QFETCH(QString, fill);
        QFETCH(QString, expected);
        QCOMPARE(inkOn(dq(fill.toUtf8().constData())), expected);
        // The second argument replaces the dark ink. Yellow is a light fill, so that ink must be
        // the one returned.
        QCOMPARE(inkOn(dq("'#FFFF00'"), QStringLiteral("#222222")), QStringLiteral("#222222"));
    }

    void mixing()
    {
        // The first colour has a weight of 0.1 and the second 0.9, in each channel and in alpha
        // too. The channels are not weighted by alpha: the fully transparent blue still gives 0.9
        // of blue.
        const QColor mixed = colorMix(QColor(255, 0, 0, 255), QColor(0, 0, 255, 0));
        // QColor stores channels as integers, so 0.1 does not come back exactly; the comparison is
        // made in rounded thousandths.
        QCOMPARE(qRound(mixed.redF() * 1000), 100);
        QCOMPARE(qRound(mixed.blueF() * 1000), 900);
        QCOMPARE(qRound(mixed.alphaF() * 1000), 100);
    }

    // A value outside its scale gets a fixed default: 44 for a corner, 1.0 for text and 175 for
    // the primary height. Words must match in case, so 'Pill' and 'l' are unknown. A corner also
    // takes a number as it stands, but not the text '12'.
    void wordScales_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("expected");
        QTest::newRow("corner number unchanged") << "corner"
                                                 << "12" << 12.0;
        QTest::newRow("corner number as text is no number") << "corner"
                                                            << "'12'" << 44.0;
        QTest::newRow("corner sharp") << "corner"
                                      << "'sharp'" << 0.0;
        QTest::newRow("corner soft") << "corner"
                                     << "'soft'" << 24.0;
        QTest::newRow("corner pill") << "corner"
                                     << "'pill'" << 999.0;
        QTest::newRow("corner words are case-sensitive") << "corner"
                                                         << "'Pill'" << 44.0;
        QTest::newRow("corner of a list") << "corner"
                                          << "[1]" << 44.0;
        QTest::newRow("text S") << "text"
                                << "'S'" << 0.8;
        QTest::newRow("text M") << "text"
                                << "'M'" << 0.9;
        QTest::newRow("text XL") << "text"
                                 << "'XL'" << 1.15;
        QTest::newRow("text none is L") << "text"
                                        << "null" << 1.0;
        QTest::newRow("primary S") << "primary"
                                   << "'S'" << 140.0;
        QTest::newRow("primary L") << "primary"
                                   << "'L'" << 210.0;
        QTest::newRow("primary lower case is unknown") << "primary"
                                                       << "'l'" << 175.0;
        QTest::newRow("weight semibold") << "weight"
                                         << "'semibold'" << 600.0;
        QTest::newRow("weight heavy") << "weight"
                                      << "'heavy'" << 800.0;
        QTest::newRow("weight outside the scale") << "weight"
                                                  << "'black'" << -1.0;
        QTest::newRow("weight as a number is no word") << "weight"
                                                       << "700" << -1.0;
    }

    void wordScales()
    {
        QFETCH(QString, scale);
        QFETCH(QString, json);
        QFETCH(double, expected);
        const OrderedJson value = dq(json.toUtf8().constData());
        double actual = 0;
        // Any other scale name ends in the weight branch, so a new scale needs a branch of its own
        // here.
        if (scale == QLatin1String("corner"))
            actual = cornerPx(value);
        else if (scale == QLatin1String("text"))
            actual = textScale(value);
        else if (scale == QLatin1String("primary"))
            actual = primaryHeightPx(value);
        else
            actual = styleWeight(value).value_or(-1);
        QCOMPARE(actual, expected);
    }
};

QTEST_APPLESS_MAIN(TestKioskColours)
#include "tst_kioskcolours.moc"
