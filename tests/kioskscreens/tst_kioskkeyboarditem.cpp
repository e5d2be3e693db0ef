// The kiosk keyboard on the canvas, offscreen: taps on its keys edit a value through the host, shift and the
// Turkic capitals, combining marks, the digits pad, the dimmed next key, the keys sharing each row's width,
// the Arabic letters mirrored, and the keyboard's state kept for one field and language.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "fakes/testsupport.h"
#include "kiosk/keypress.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskinputstate.h"
#include "kioskscreens/kioskkeyboarditem.h"
#include "kioskscreens/kiosktextfielditem.h"
#include "kioskscreens/ktapitem.h"

using namespace kioskscreens;
using kiosk::KeyAct;

namespace {

// Turns every apostrophe into a double quote, so {'a':1} is parsed as {"a":1}. The literals can do
// without escapes, but no value in them may contain an apostrophe.
OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The languages come as a JSON list in single quotes and need not include the kiosk's own
// language: one test runs in "en" and offers just ['ar']. Blue is both the accent and the fill of
// the primary button, which the pixel checks below rely on.
KioskCtx ctxOf(const QString &language, const char *languages, const char *theme = "light")
{
    KioskCtx::Inputs in;
    in.design = json("{'colors':{'text':'#000000','surface':'#ffffff','accent':'#0000ff'},"
                     "'buttons':{'primary':{'fill':'#0000ff'}}}");
    in.config = json("{}");
    in.config["languages"] = json(languages);
    in.config["steps"] = json("{'requiredData':{}}");
    // The theme is stored as a plain string after the objects around it exist; it does not pass
    // through json().
    in.config["steps"]["requiredData"]["keyboard"] = theme;
    in.strings = json("{'en':{'keyboard.symbols':'123','keyboard.clear':'Clear'}}");
    in.language = language;
    return KioskCtx(in);
}

// A tap by its name: a key's own text, or one of these for the keys that type nothing.
const QMap<QString, KeyAct> kSpecial = {{"<shift>", KeyAct::shift},     {"<del>", KeyAct::del},
                                        {"<clear>", KeyAct::clear},     {"<sym>", KeyAct::symbols},
                                        {"<accents>", KeyAct::accents}, {"<lang>", KeyAct::language},
                                        {"<space>", KeyAct::space},     {"<next>", KeyAct::next}};

// The drawn box of a key: the one the keyboard's layer shows at the key's middle.
QQuickItem *boxOf(KioskKeyboardItem *keyboard, const QRectF &rect)
{
    // Two steps down with the same point: first the keyboard's child there, then that child's own
    // child. This works as long as the layer sits at the keyboard's origin. Either step can give
    // null, so callers check the result.
    QQuickItem *layer = keyboard->childAt(rect.center().x(), rect.center().y());
    return layer ? layer->childAt(rect.center().x(), rect.center().y()) : nullptr;
}

} // namespace

// The host side as the kiosk has it: a value edited by every press, the keyboard rebuilt after each one
// from the kept state.
class KeyboardHost {
public:
    KeyboardHost(QQuickWindow *window, KioskCtx ctx, kiosk::KeyboardOptions options, QString field = "f1")
        : m_window(window), m_ctx(std::move(ctx)), m_options(std::move(options)), m_field(std::move(field))
    {
        build();
    }
    // The item goes before the members do, so m_states is still there while it is destroyed. If
    // the window has already deleted it, the QPointer is null and this does nothing.
    ~KeyboardHost() { delete m_item; }

    // Replaces the keyboard item by a new one with the kept state. It also runs from within the
    // press callback of the item it replaces, which decides how the old one is put away.
    void build()
    {
        // The old item may still be handling the tap that led here, so it cannot be deleted on the
        // spot. Until deleteLater() takes effect it stays in the window, so it is hidden and
        // disabled to keep it out of grabs and away from further taps.
        if (m_item) {
            m_item->setVisible(false);
            m_item->setEnabled(false);
            m_item->deleteLater();
        }
        // The state is looked up by field and language. The same pair brings back shift, page and
        // keyboard language after a rebuild; another field gets a state of its own.
        auto state = m_states.keyboard(inputStateKey(m_field, m_ctx.language()), m_ctx, m_options);
        m_item = new KioskKeyboardItem(
            m_window->contentItem(), m_ctx, state, m_options,
            [this](const kiosk::KeyPress &press) {
                // The next key is counted and then goes through editValue() like any other press.
                // The digits rows show that it leaves the text alone.
                if (std::holds_alternative<kiosk::NextKey>(press))
                    ++nexts;
                value = kiosk::editValue(value, press);
                // Comes last, when the value is already edited. This callback belongs to the item
                // being replaced, which lives on until its deferred deletion.
                build();
            },
            QRectF(20, 40, 960, 0));
    }

    // Looks at the keys laid out now, so a key of another page is not found. The result is a copy
    // and stays usable after a rebuild.
    std::optional<KioskKeyboardItem::PlacedKey> find(const QString &name) const
    {
        for (const KioskKeyboardItem::PlacedKey &placed : m_item->keys()) {
            // A name in angle brackets is matched by what the key does. Any other name must be the
            // exact text of a character key, so a function key is not found by its label.
            const bool match = kSpecial.contains(name) ? placed.key.act == kSpecial.value(name)
                                                       : placed.key.act == KeyAct::character && placed.key.text == name;
            if (match)
                return placed;
        }
        return std::nullopt;
    }

    // True means that the key was there and was clicked, not that it did anything: a dimmed next
    // key returns true as well.
    bool tap(const QString &name)
    {
        const auto placed = find(name);
        if (!placed)
            return false;
        // Worked out before the click, because the click replaces m_item.
        const QPointF at = m_item->mapToScene(placed->rect.center());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
        // Deletes the replaced keyboard now. The test does not go back to the event loop between
        // taps, so the old items would otherwise pile up in the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

    KioskKeyboardItem *item() const { return m_item; }
    // Rebuilds at once under the new field's state. The value and the count of next presses carry
    // over.
    void setField(const QString &field)
    {
        m_field = field;
        build();
    }

    kiosk::EditingValue value;
    int nexts = 0;

private:
    QQuickWindow *m_window;
    KioskCtx m_ctx;
    kiosk::KeyboardOptions m_options;
    QString m_field;
    // Lives as long as the host and so outlasts each keyboard item. This is where the state
    // survives a rebuild.
    KioskInputStates m_states;
    // A QPointer, because the window's content item is the parent and could delete the keyboard
    // first.
    QPointer<KioskKeyboardItem> m_item;
};

class TestKioskKeyboardItem : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;

    QImage shot() { return m_window->grabWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = std::make_unique<QQuickWindow>();
        // A green that no key uses, so the gaps between the keys can be recognised.
        m_window->setColor(QColor(0, 128, 0));
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs before every data row too. The last chosen language is remembered beyond a single host,
    // so without this the French of one test could show up in the next.
    void init() { kiosk::KioskKeyboardModel::resetLastLanguageForTests(); }

    // Each row lists the taps in order, the text they leave and how often next was reported. An
    // empty extraKey means that the option is not set, which differs from an extra key with empty
    // text.
    void tapsEditTheValue_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("extraKey"); // "" for none
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("nexts");
        const int letters = int(kiosk::KeyboardKind::letters);
        const int digits = int(kiosk::KeyboardKind::digits);
        QTest::newRow("shift makes one capital, then lower case again")
            << "en"
            << "['en']" << letters << "" << true << QStringList{"<shift>", "a", "a", "<space>", "b"} << "Aa b" << 0;
        // Shift lasts for one letter, so it is tapped twice: i becomes İ, ı becomes I, and the
        // last i stays small.
        QTest::newRow("Turkish shift gives the dotted capital I and the dotless I")
            << "tr"
            << "['tr']" << letters << "" << true << QStringList{"<shift>", "i", "<shift>", "ı", "i"}
            << QString::fromUtf8("İIi") << 0;
        // The key shows the mark on a dotted circle, U+25CC, and is looked up by that text, but
        // only the mark U+0300 goes into the value.
        QTest::newRow("a Vietnamese tone key types the combining mark alone")
            << "vi"
            << "['vi']" << letters << "" << true << QStringList{"a", QStringLiteral("\u25CC\u0300")}
            << QStringLiteral("a\u0300") << 0;
        // Letter and mark are two code points shown as one character. Delete removes the last code
        // point, so "a" is left.
        QTest::newRow("delete takes the combining mark, not its letter")
            << "vi"
            << "['vi']" << letters << "" << true << QStringList{"a", QStringLiteral("\u25CC\u0301"), "<del>"} << "a"
            << 0;
        QTest::newRow("the symbols page and back to the letters")
            << "en"
            << "['en']" << letters << "" << true << QStringList{"<sym>", "@", "<sym>", "b"} << "@b" << 0;
        // The keyboard offers the kiosk's own language besides the listed one, so English with
        // just ['ar'] configured still has two to switch between.
        QTest::newRow("the language key switches to the Arabic letters")
            << "en"
            << "['ar']" << letters << "" << true << QStringList{"<lang>", QString::fromUtf8("ب")}
            << QString::fromUtf8("ب") << 0;
        // One tap adds two characters here, so the typed text can be longer than the number of
        // character keys tapped.
        QTest::newRow("the accents page with shift: the standard upper case of sharp s")
            << "en"
            << "['en']" << letters << "" << true << QStringList{"<sym>", "<accents>", "<shift>", QString::fromUtf8("ß")}
            << "SS" << 0;
        // The taps make "+491", delete leaves "+49", and next is counted without changing the
        // text.
        QTest::newRow("a phone pad has + at the bottom left")
            << "en"
            << "['en']" << digits << "+" << true << QStringList{"+", "4", "9", "1", "<del>", "<next>"} << "+49" << 1;
        QTest::newRow("a plain digits pad clears with its bottom-left key")
            << "en"
            << "['en']" << digits << "" << true << QStringList{"1", "2", "<clear>", "3"} << "3" << 0;
        QTest::newRow("the reference keyboard types capitals and digits as they are")
            << "tr"
            << "['tr']" << int(kiosk::KeyboardKind::reference) << "" << true
            << QStringList{"I", "7", "Q", "<del>", "<next>"} << "I7" << 1;
        // The tap itself succeeds, since the key is there, but no press is reported and the count
        // stays 0.
        QTest::newRow("the next key of an unanswered required field does nothing")
            << "en"
            << "['en']" << letters << "" << false << QStringList{"x", "<next>"} << "x" << 0;
    }
    void tapsEditTheValue()
    {
        QFETCH(QString, language);
        QFETCH(QString, languages);
        QFETCH(int, kind);
        QFETCH(QString, extraKey);
        QFETCH(bool, canSubmit);
        QFETCH(QStringList, taps);
        kiosk::KeyboardOptions options;
        options.kind = kiosk::KeyboardKind(kind);
        options.nextLabel = QStringLiteral("Next");
        if (!extraKey.isEmpty())
            options.extraKey = extraKey;
        options.canSubmit = canSubmit;
        // The temporary UTF-8 bytes live to the end of this statement, and ctxOf() has parsed them
        // by then.
        KeyboardHost host(m_window.get(), ctxOf(language, languages.toUtf8().constData()), options);
        // Every name is looked up on the keyboard as the tap before left it, so the order matters:
        // "@" exists only after "<sym>". The message names the key that was not found.
        for (const QString &name : std::as_const(taps))
            QVERIFY2(host.tap(name), qPrintable(name));
        QTEST(host.value.text, "typed");
        QTEST(host.nexts, "nexts");
    }

    void dimmedNextKey()
    {
        kiosk::KeyboardOptions options;
        options.canSubmit = false;
        KeyboardHost host(m_window.get(), ctxOf("en", "['en']"), options);
        const auto next = host.find("<next>");
        QVERIFY(next);
        QQuickItem *button = boxOf(host.item(), next->rect);
        QVERIFY(button);
        // The dimmed key has no tap item at all, so a finger on it reaches no handler. Its look is
        // the lower opacity checked below.
        QVERIFY(button->findChildren<KTapItem *>().isEmpty());
        QCOMPARE(button->opacity(), 0.4);
    }

    void nextKeyLabelIsCentred()
    {
        kiosk::KeyboardOptions options;
        options.nextLabel = QStringLiteral("Next");
        KeyboardHost host(m_window.get(), ctxOf("en", "['en']"), options);
        const QRect key = host.item()->mapRectToScene(host.find("<next>")->rect).toRect();
        // 6 below the top edge is above the label, so this waits for the key's blue fill whatever
        // the text.
        QTRY_VERIFY(colourNear(shot().pixel(key.left() + key.width() / 2, key.top() + 6), Qt::blue, 20));
        // The white label's ink sits in the middle of the blue key.
        const QImage image = shot();
        // The centre of the ink is the average x weighted by brightness: equal ink at x = 500 and
        // x = 504 gives 502.
        double sum = 0, weight = 0;
        for (int y = key.top() + 4; y < key.bottom() - 4; ++y)
            for (int x = key.left() + 4; x < key.right() - 4; ++x) {
                // Blue has a qGray of 39 and falls to 0 here, while white at 255 counts 155. So
                // the fill adds nothing and the edges of the letters count in part.
                const double ink = std::max(0, qGray(image.pixel(x, y)) - 100);
                sum += ink * x;
                weight += ink;
            }
        // Fails if no label was drawn, and keeps the division below from dividing by zero.
        QVERIFY(weight > 0);
        QVERIFY2(qAbs(sum / weight - key.center().x()) < 4,
                 qPrintable(QString::number(sum / weight - key.center().x())));
    }

    void rowsShareTheWidth()
    {
        KeyboardHost english(m_window.get(), ctxOf("en", "['en']"), {});
        // A reference into the live keyboard. It holds because nothing is tapped in this test, and
        // a tap would replace the item.
        const QList<KioskKeyboardItem::PlacedKey> &keys = english.item()->keys();
        const double width = english.item()->width();
        // q … p spans the whole width; the nine keys of a … l are wider than those ten.
        QCOMPARE(english.find("q")->rect.left(), 0.0);
        QVERIFY(qAbs(english.find("p")->rect.right() - width) < 0.01);
        QVERIFY(english.find("a")->rect.width() > english.find("q")->rect.width());
        // With only "en" offered there is no language key and space takes 6.6 units.
        const double unit = english.find("<sym>")->rect.width() / 1.55;
        QVERIFY(qAbs(english.find("<space>")->rect.width() / unit - 6.6) < 0.01);
        QVERIFY(!english.find("<lang>"));
        for (const KioskKeyboardItem::PlacedKey &placed : keys)
            QVERIFY(placed.rect.right() <= width + 0.01);
        // Four rows of 69 and three gaps of 10.1 make 306.3. The host passes a height of 0, so the
        // item sets its own.
        QCOMPARE(english.item()->height(), 4 * 69 + 3 * 10.1);

        // German puts its four accent keys centred between two gaps.
        KeyboardHost german(m_window.get(), ctxOf("de", "['de']"), {});
        const auto umlaut = german.find(QString::fromUtf8("ä"));
        const auto sharp = german.find(QString::fromUtf8("ß"));
        QVERIFY(umlaut && sharp);
        // Far from the left edge, so the accent row is not stretched over the width like the
        // letter rows.
        QVERIFY(umlaut->rect.left() > width / 4);
        // Equal room on both sides: the distance from the left edge to ä is the distance from ß to
        // the right edge. Both keyboards get the same rectangle, so the English width serves here
        // too.
        QVERIFY(qAbs(umlaut->rect.left() - (width - sharp->rect.right())) < 0.01);
        QCOMPARE(umlaut->rect.top(), 0.0);
    }

    void arabicLettersAreMirrored()
    {
        kiosk::KeyboardOptions options;
        options.nextLabel = QStringLiteral("Next");
        KeyboardHost host(m_window.get(), ctxOf("ar", "['ar']"), options);
        // Good until the first tap, which replaces the item. After "<sym>" below the test asks
        // host.item() again.
        KioskKeyboardItem *keyboard = host.item();
        QVERIFY(keyboard->model().rightToLeft());
        const double width = keyboard->width();
        // The first letter of the top row is at the right, delete at the left of its row.
        const auto first = host.find(QString::fromUtf8("ض"));
        QVERIFY(first);
        QVERIFY(qAbs(first->rect.right() - width) < 0.01);
        const auto del = host.find("<del>");
        // Delete stands at the right end in a left-to-right layout, so being in the left quarter
        // shows that the row is mirrored.
        QVERIFY(del && del->rect.left() < width / 4);
        QQuickItem *box = boxOf(keyboard, del->rect);
        QVERIFY(box);
        auto *icon = box->findChild<KIconItem *>();
        QVERIFY(icon && icon->mirror() && icon->rightToLeft());

        // Light keys: character keys white, the others grey, drawn where the model put them.
        auto aboveLabel = [&](const QRectF &rect) {
            // 8 below the top edge is on the key but above its letter, so the colour read there is
            // the key's fill.
            return keyboard->mapToScene(QPointF(rect.center().x(), rect.top() + 8)).toPoint();
        };
        QTRY_VERIFY(colourNear(shot().pixel(aboveLabel(first->rect)), Qt::white, 8));
        keepImage(shot(), QStringLiteral("kiosk-keyboard-arabic"));
        QVERIFY(colourNear(shot().pixel(aboveLabel(del->rect)), QColor(0xDC, 0xDD, 0xE3), 8));
        // Between the keys the window shows.
        QVERIFY(colourNear(shot().pixel(keyboard->mapToScene(first->rect.topLeft() + QPointF(-5, 30)).toPoint()),
                           QColor(0, 128, 0), 30));

        // The symbols page runs left to right.
        QVERIFY(host.tap("<sym>"));
        // The direction belongs to the page and not to the language: the keyboard is still Arabic,
        // but 1 is at the left and delete at the right.
        QVERIFY(!host.item()->model().rightToLeft());
        QCOMPARE(host.find("1")->rect.left(), 0.0);
        QVERIFY(host.find("<del>")->rect.right() > width * 3 / 4);
    }

    // The language key changes the keyboard's language and not the kiosk's, which stays "en". The
    // state is therefore found again under the same key.
    void stateLastsForOneFieldAndLanguage()
    {
        KeyboardHost host(m_window.get(), ctxOf("en", "['en','fr']"), {});
        QVERIFY(host.tap("<lang>"));
        QVERIFY(host.tap("<shift>"));
        // Rebuilt for the same field: still French and shifted, and the shift key is drawn in the accent.
        host.build();
        QCOMPARE(host.item()->model().keyboardLanguage(), QStringLiteral("fr"));
        QVERIFY(host.item()->model().shiftOn());
        const auto shift = host.find("<shift>");
        const QRectF iconArea(shift->rect.center() - QPointF(8, 8), QSizeF(16, 16));
        // The lambda runs again on every try and takes a new grab each time. One blue pixel among
        // the 16 x 16 in the middle of the key is enough, as the icon is thin and leaves most of
        // them in the key's colour.
        QTRY_VERIFY([&] {
            const QImage image = shot();
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (colourNear(image.pixel(host.item()->mapToScene(iconArea.topLeft() + QPointF(x, y)).toPoint()),
                                   Qt::blue, 60))
                        return true;
            return false;
        }());
        // Another field starts with shift off, in the language last chosen under this kiosk language.
        host.setField("f2");
        // Shift belongs to the state of the field, while the language choice reaches across
        // fields. That is why one is gone and the other still there.
        QVERIFY(!host.item()->model().shiftOn());
        QCOMPARE(host.item()->model().keyboardLanguage(), QStringLiteral("fr"));
    }
    // The text "50" counts as 50, while the other rows fall back to 69. The gap of 1e12 is in
    // every row and must come out as 10.1 each time, whatever the height does.
    void absurdMetricsFallBack_data()
    {
        QTest::addColumn<QString>("height");
        QTest::addColumn<double>("keyHeight");
        QTest::newRow("a number in a text is read") << "\"50\"" << 50.0;
        QTest::newRow("not a number: the default") << "\"nan\"" << 69.0;
        QTest::newRow("an absurd height: the default") << "1e9" << 69.0;
        QTest::newRow("a negative height: the default") << "-5" << 69.0;
        QTest::newRow("a list: the default") << "[1]" << 69.0;
    }
    void absurdMetricsFallBack()
    {
        QFETCH(QString, height);
        KioskCtx::Inputs in;
        in.design = json("{'layout':{'fields':{'keys':{}}}}");
        in.design["layout"]["fields"]["keys"]["height"] = OrderedJson::parse(height.toStdString());
        in.design["layout"]["fields"]["keys"]["gap"] = 1e12;
        const KioskCtx ctx(in);
        const KeyboardLook look = keyboardLook(ctx, kiosk::KeyboardKind::letters);
        QTEST(look.keyHeight, "keyHeight");
        QCOMPARE(look.gap, 10.1);
        // The corners never exceed half a key.
        QVERIFY(look.radius <= look.keyHeight / 2);
        // A keyboard given no room still lays its keys out, none of negative width.
        KioskInputStates states;
        // A width of -40 leaves less than nothing to share among the keys. They are still all laid
        // out, and a width of 0 is allowed.
        KioskKeyboardItem narrow(m_window->contentItem(), ctx, states.keyboard("k", ctx, {}), {}, {},
                                 QRectF(0, 0, -40, 0));
        QVERIFY(!narrow.keys().isEmpty());
        for (const KioskKeyboardItem::PlacedKey &placed : narrow.keys())
            QVERIFY(placed.rect.width() >= 0);
    }

    void textFieldCaretAndSelection()
    {
        const KioskCtx english = ctxOf("en", "['en']");
        const kiosk::KioskTextStyle style = english.style(40);
        // Collects each report of the field in order. It is declared before the field, whose
        // callback refers to it.
        QList<QPair<int, int>> selections;
        auto onSelect = [&](int start, int end) { selections.append({start, end}); };
        // No selection, or one beyond the text, puts the caret at the end.
        KioskTextFieldItem field(m_window->contentItem(), english, {QStringLiteral("abc"), 99, -1}, style, Qt::red, 50,
                                 std::nullopt, onSelect, QRectF(100, 400, 600, 80));
        // The start of 99 is cut to the length of "abc", and the end of -1 stands for no
        // selection.
        QCOMPARE(field.value().selectionStart, 3);
        QVERIFY(!field.rightToLeft());
        const QRectF caret = field.caretRect();
        QVERIFY2(caret.left() > 40 && caret.left() < 120, qPrintable(QString::number(caret.left())));
        QCOMPARE(caret.height(), 50.0);
        // The caret of 50 is centred in the field's height of 80, which leaves 15 above it.
        QCOMPARE(caret.top(), 15.0);
        QTRY_VERIFY(colourNear(shot().pixel(field.mapToScene(caret.center()).toPoint()), Qt::red, 40));
        // A finger at the start places the caret there; a drag selects.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, field.mapToScene(QPointF(1, 40)).toPoint());
        QCOMPARE(selections.value(0), qMakePair(0, 0));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, field.mapToScene(QPointF(1, 40)).toPoint());
        // x = 300 is well past the end of the text, as the caret after "abc" is left of 120. The
        // selection therefore stops at 3.
        QTest::mouseMove(m_window.get(), field.mapToScene(QPointF(300, 40)).toPoint());
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, field.mapToScene(QPointF(300, 40)).toPoint());
        // The second report is already the drag's, so the press at the place where the caret stood
        // added none of its own.
        QCOMPARE(selections.value(1), qMakePair(0, 3));
        // Hardware keys cannot change the value.
        QTest::keyClick(m_window.get(), Qt::Key_X);
        QCOMPARE(field.value().text, QStringLiteral("abc"));

        // Arabic text runs from the right; its caret at the end stands left of the text.
        const KioskCtx arabic = ctxOf("ar", "['ar']");
        KioskTextFieldItem rtl(m_window->contentItem(), arabic, {QStringLiteral("سلام"), -1, -1}, arabic.style(40),
                               Qt::red, 50, std::nullopt, {}, QRectF(100, 500, 600, 80));
        QVERIFY(rtl.rightToLeft());
        // The caret is in the right half of the 600 wide field but clear of its right edge, so the
        // text lies between the two.
        QVERIFY2(rtl.caretRect().left() > 300 && rtl.caretRect().right() < 590,
                 qPrintable(QString::number(rtl.caretRect().left())));
        // Digits are left to right whatever the language.
        KioskTextFieldItem digits(m_window->contentItem(), arabic, {QStringLiteral("123"), -1, -1}, arabic.style(40),
                                  Qt::red, 50, Qt::LeftToRight, {}, QRectF(100, 600, 600, 80));
        QVERIFY(!digits.rightToLeft());
        QVERIFY(digits.caretRect().left() < 300);
        keepImage(shot(), QStringLiteral("kiosk-text-fields"));
    }
};

QTEST_MAIN(TestKioskKeyboardItem)
#include "tst_kioskkeyboarditem.moc"
