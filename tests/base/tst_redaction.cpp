/*
 * Feeds tables of JSON, plain text, header values and addresses through the functions of the
 * redaction namespace and compares what comes back with the exact masked text. Each function
 * ending in _data fills rows that Qt Test hands, one at a time, to the function of the same name.
 * Two marks appear: three asterisks stand for a whole secret value, while an ellipsis stands for
 * the value of an address query. The tests share no state, so they can run in any order or alone.
 */
#include <QtTest>

#include "base/redaction.h"

using nlohmann::ordered_json;

class TestRedaction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected text must be written as the redactor prints it, compact and with the keys in input
    // order, because the comparison is character by character. In the widget row the place of a
    // key decides too: "value" is masked under headers, queryParams and fields, and "username"
    // under auth, while "key", "keyName" and "host" stay readable.
    void jsonTextIsMasked_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // "b" stands before "a" on purpose: an object type that sorts its keys would print "a"
        // first and fail here.
        QTest::newRow("top-level secret, other keys and order kept") << R"({"b":1,"deviceApiKey":"k-123","a":"x"})"
                                                                     << R"({"b":1,"deviceApiKey":"***","a":"x"})";
        QTest::newRow("nested object") << R"({"body":{"registryId":"r1","appKey":"app-9"}})"
                                       << R"({"body":{"registryId":"r1","appKey":"***"}})";
        QTest::newRow("objects inside arrays") << R"({"list":[{"token":"t1"},{"password":"p"},3]})"
                                               << R"({"list":[{"token":"***"},{"password":"***"},3]})";
        // The second element is the text "apiKey" as a value, not as a key, so it has to stay.
        QTest::newRow("top-level array") << R"([{"apiKey":"a"},"apiKey"])"
                                         << R"([{"apiKey":"***"},"apiKey"])";
        QTest::newRow("keys compared case-insensitively")
            << R"({"DEVICEAPIKEY":"a","Password":"b","screentoken":"c"})"
            << R"({"DEVICEAPIKEY":"***","Password":"***","screentoken":"***"})";
        // Case and separators are both ignored when names are matched: "access_token" is found as
        // accessToken. The key itself is printed as it came.
        QTest::newRow("separators do not hide a key")
            << R"({"access_token":"a","X-Device-Key":"b","refresh-token":"c"})"
            << R"({"access_token":"***","X-Device-Key":"***","refresh-token":"***"})";
        // "inner" is not a secret name, so descending into the object would let "v" through. The
        // mask therefore replaces the whole object or array with one text.
        QTest::newRow("secret holding an object is masked whole")
            << R"({"secret":{"inner":"v"},"authorization":["Bearer x"]})"
            << R"({"secret":"***","authorization":"***"})";
        // The mask is a text whatever it replaces, so a number, a null or a boolean changes its
        // type.
        QTest::newRow("secret with non-text values") << R"({"token":123,"appKey":null,"password":true})"
                                                     << R"({"token":"***","appKey":"***","password":"***"})";
        // Names are compared whole: "tokenType" begins with a secret name but is not one.
        QTest::newRow("similar but harmless keys stay") << R"({"tokenType":"bearer","passwordHint":"h","keys":[1]})"
                                                        << R"({"tokenType":"bearer","passwordHint":"h","keys":[1]})";
        // 4 and 4.0 are equal as numbers, so only a comparison of the text shows that the fraction
        // survived.
        QTest::newRow("numbers keep their kind") << R"({"n":4,"r":4.0,"token":"t"})"
                                                 << R"({"n":4,"r":4.0,"token":"***"})";
        // Escaped quotes stay out of raw strings: moc would read past them.
        QTest::newRow("widget credentials: lift login, order API auth and entries")
            << QStringLiteral(
                   "{\"ssh\":{\"host\":\"h\",\"password\":\"pw\"},\"connectionKey\":\"h|22|u|pw|/"
                   "x\",\"api\":{\"url\":\"u\",\"auth\":{\"type\":\"basic\",\"username\":\"u1\",\"password\":\"p1\","
                   "\"keyName\":\"X-Key\",\"keyValue\":\"k1\",\"token\":\"t1\"},\"headers\":[{\"key\":\"X-Api\","
                   "\"value\":\"v1\",\"enabled\":true}],\"queryParams\":[{\"key\":\"q\",\"value\":\"v2\"}],\"body\":{"
                   "\"fields\":[{\"key\":\"f\",\"value\":\"v3\"}],\"json\":\"{\\\"s\\\":1}\"}}}")
            << QStringLiteral("{\"ssh\":{\"host\":\"h\",\"password\":\"***\"},\"connectionKey\":\"***\",\"api\":{"
                              "\"url\":\"u\",\"auth\":{\"type\":\"basic\",\"username\":\"***\",\"password\":\"***\","
                              "\"keyName\":\"X-Key\",\"keyValue\":\"***\",\"token\":\"***\"},\"headers\":[{\"key\":\"X-"
                              "Api\",\"value\":\"***\",\"enabled\":true}],\"queryParams\":[{\"key\":\"q\",\"value\":\"*"
                              "**\"}],\"body\":{\"fields\":[{\"key\":\"f\",\"value\":\"***\"}],\"json\":\"***\"}}}");
        // "ssh" holds JSON as a text: it is parsed, masked inside and written back as a text.
        // "note" does not parse and "plain" holds no secret, so both return as they were.
        QTest::newRow("a group given as the text of an object is masked inside")
            << QStringLiteral("{\"ssh\":\"{\\\"host\\\":\\\"h\\\",\\\"password\\\":\\\"pw\\\"}\",\"note\":\"{not "
                              "json\",\"plain\":\"{\\\"a\\\":1}\"}")
            << QStringLiteral("{\"ssh\":\"{\\\"host\\\":\\\"h\\\",\\\"password\\\":\\\"***\\\"}\",\"note\":\"{not "
                              "json\",\"plain\":\"{\\\"a\\\":1}\"}");
        QTest::newRow("non-ASCII text survives") << R"({"name":"Café ☕","token":"t"})"
                                                 << R"({"name":"Café ☕","token":"***"})";
    }
    // Runs each row through all three forms: QString, UTF-8 bytes and a parsed value. For the
    // parsed form both sides go through the same dump(), which cancels formatting differences but
    // still compares key order, since ordered_json keeps it.
    void jsonTextIsMasked()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(redaction::redactJsonText(input), expected);
        QCOMPARE(redaction::redactJsonText(input.toUtf8()), expected.toUtf8());
        QCOMPARE(redaction::redactJson(ordered_json::parse(input.toStdString())).dump(),
                 ordered_json::parse(expected.toStdString()).dump());
    }

    // None of these rows parses as JSON, the empty one included, so each must come back exactly as
    // given.
    void nonJsonTextIsUnchanged_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("plain text") << "server replied: deviceApiKey missing";
        QTest::newRow("broken JSON") << R"({"deviceApiKey":"k-123")";
        QTest::newRow("empty") << "";
        QTest::newRow("HTML") << "<html><body>Bad gateway</body></html>";
    }
    void nonJsonTextIsUnchanged()
    {
        QFETCH(QString, input);
        QCOMPARE(redaction::redactJsonText(input), input);
        QCOMPARE(redaction::redactJsonText(input.toUtf8()), input.toUtf8());
    }

    void originalIsNotModified()
    {
        const ordered_json original = {{"token", "t"}, {"inner", {{"password", "p"}}}};
        // Taken before the call, as a separate value, so that masking in place would show up as a
        // difference from it.
        const ordered_json copy = original;
        const ordered_json masked = redaction::redactJson(original);
        QCOMPARE(original, copy);
        QCOMPARE(masked["inner"]["password"], ordered_json("***"));
    }

    void deepNestingIsMaskedNotCrashing()
    {
        // A hostile reply nested far deeper than any real one must neither overflow the stack
        // nor let a secret through.
        const int depth = 100000;
        QByteArray text;
        // Openers and closers must match in number. With one missing, the text would no longer be
        // JSON and would be handed back unchanged, as the broken row above expects, so the depth
        // would go untested.
        for (int i = 0; i < depth; ++i)
            text += "{\"a\":";
        text += "{\"token\":\"deep-secret\"}";
        for (int i = 0; i < depth; ++i)
            text += "}";
        const QByteArray out = redaction::redactJsonText(text);
        // Where the masking starts is left open: the secret must be gone, and a mask must be
        // present so that an empty result cannot pass.
        QVERIFY(!out.contains("deep-secret"));
        QVERIFY(out.contains("***"));
    }

    void headerValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("masked");
        QTest::newRow("device key") << "X-Device-Key" << true;
        QTest::newRow("device key lower case") << "x-device-key" << true;
        QTest::newRow("authorization") << "Authorization" << true;
        QTest::newRow("proxy authorization") << "Proxy-Authorization" << true;
        QTest::newRow("cookie") << "Cookie" << true;
        QTest::newRow("set-cookie") << "Set-Cookie" << true;
        QTest::newRow("a secret key used as header") << "appKey" << true;
        QTest::newRow("realm is not secret") << "X-Realm" << false;
        QTest::newRow("company is not secret") << "CompanyId" << false;
        QTest::newRow("content type is not secret") << "Content-Type" << false;
    }
    // The text and byte overloads must agree, and a harmless header must return its value
    // untouched.
    void headerValues()
    {
        QFETCH(QString, name);
        QFETCH(bool, masked);
        const QString value = QStringLiteral("value-1");
        QCOMPARE(redaction::redactHeaderValue(name, value), masked ? QStringLiteral("***") : value);
        QCOMPARE(redaction::redactHeaderValue(name.toLatin1(), value.toLatin1()),
                 masked ? QByteArray("***") : value.toLatin1());
    }

    void urlQueryValues_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("secret among others, order kept") << "https://h:8443/x?screenId=7&token=abc&b=2"
                                                         << "https://h:8443/x?screenId=7&token=***&b=2";
        QTest::newRow("case-insensitive name") << "http://h/x?ApiKey=abc"
                                               << "http://h/x?ApiKey=***";
        // %4B is "K", so the name decodes to apiKey and is printed decoded, while the harmless %2F
        // keeps its encoding.
        QTest::newRow("encoded name still found") << "http://h/x?api%4Bey=abc&x=%2F"
                                                  << "http://h/x?apiKey=***&x=%2F";
        // %26 and %3D are "&" and "=". Decoded, q=a%26b%3Dc would read as two parameters, q=a and
        // b=c.
        QTest::newRow("encoded other values kept exactly") << "http://h/x?q=a%26b%3Dc&password=p%20q"
                                                           << "http://h/x?q=a%26b%3Dc&password=***";
        QTest::newRow("no secret, unchanged") << "http://h/x?screenId=7"
                                              << "http://h/x?screenId=7";
        QTest::newRow("no query") << "http://h:80/a/b"
                                  << "http://h:80/a/b";
        QTest::newRow("password in user info") << "http://user:pw@h/x"
                                               << "http://user:***@h/x";
    }
    void urlQueryValues()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(redaction::redactedUrlText(QUrl(input)), expected);
    }

    void addressesInTextAndJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Here each query value is elided whatever its name: "exp" is no secret key, yet its 9
        // goes too. Names stay, and the address ends at the space.
        QTest::newRow("error text naming its address")
            << "Error transferring https://cdn.example/a.mp4?sig=S1&exp=9 - server replied: Not Found"
            << "Error transferring https://cdn.example/a.mp4?sig=…&exp=… - server replied: Not Found";
        // The closing bracket and the quote end an address, so they must not be swallowed with the
        // value.
        QTest::newRow("two addresses, brackets kept") << "refused (http://h/x?k=S2), then \"https://h/y?k=S3\""
                                                      << "refused (http://h/x?k=…), then \"https://h/y?k=…\"";
        QTest::newRow("no address") << "No space left on device"
                                    << "No space left on device";
    }
    void addressesInTextAndJson()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(redaction::addressesElidedIn(text), expected);
        const ordered_json body{{"text", text.toStdString()},
                                {"items", ordered_json::array({{{"filePath", "/media/a.mp4?token=S4"}}})},
                                {"name", "What?"},
                                {"size", 3}};
        const ordered_json elided = redaction::addressQueriesElided(body);
        // An address needs no scheme or host: a path with a query counts, even inside an array of
        // objects.
        QCOMPARE(elided["items"][0]["filePath"], ordered_json("/media/a.mp4?token=…"));
        QCOMPARE(elided["text"], body["text"]); // only texts that are addresses themselves
        // A question mark alone does not make a text an address.
        QCOMPARE(elided["name"], ordered_json("What?"));
        QCOMPARE(elided["size"], ordered_json(3));
    }

    // Checks both directions: dropping an expected key from the list fails the first loop, and a
    // listed key that isSecretKey does not recognise fails the second. Further keys may be added
    // to the list without touching this test.
    void oneListOfSecretKeys()
    {
        const QStringList expected{"deviceApiKey", "appKey",        "screenToken", "token",
                                   "password",     "apiKey",        "accessToken", "refreshToken",
                                   "secret",       "authorization", "x-device-key"};
        for (const QString &key : expected)
            QVERIFY2(redaction::secretKeys().contains(key, Qt::CaseInsensitive), qPrintable(key));
        for (const QString &key : redaction::secretKeys())
            QVERIFY2(redaction::isSecretKey(key), qPrintable(key));
    }
};

// This main creates no application object, so a test that needs an event loop would need a
// different one.
QTEST_APPLESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
