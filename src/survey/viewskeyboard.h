#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A text after a key and where its caret stands.
struct KeyboardEdit {
    QString text;
    int caret = 0;
};

// The selection of a field as the keys read it: a start or end below 0 (no selection) is the end of the
// text, and both are held inside the text.
std::pair<int, int> keyboardSelection(const QString &text, int start, int end);
// Replaces the selection with `insert` (upper-cased while `shift`). With a limit, counted in 16-bit code
// units, only the room that is left is inserted; none when there is no room at all.
std::optional<KeyboardEdit> keyboardInsert(const QString &text, int start, int end, const QString &insert,
                                           std::optional<int> maxLength, bool shift);
// Deletes the selection, or one code unit before a collapsed caret; none when there is nothing to delete.
std::optional<KeyboardEdit> keyboardBackspace(const QString &text, int start, int end);
// User-perceived characters (grapheme clusters).
int graphemeCount(const QString &text);

// The survey's own keyboard for a text field: English or Arabic keys by the language, a shift that lasts
// one key, and edits at the field's selection. The field keeps its focus; the system's keyboard is never
// asked for.
class SurveyKeyboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString languageCode READ languageCode WRITE setLanguageCode NOTIFY languageCodeChanged FINAL)
    // Below 1: no limit.
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength NOTIFY maxLengthChanged FINAL)
    Q_PROPERTY(bool shift READ shift NOTIFY shiftChanged FINAL)
    // Rows of keys, left to right in every language: maps of kind ("letter", "punctuation", "space",
    // "shift", "backspace", "enter"), text (what the key inserts), label, glyph, weight, share (its part of
    // the row's width) and highlighted.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged FINAL)
    // The field the keys edit (a TextInput or TextEdit).
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged FINAL)

public:
    explicit SurveyKeyboard(QObject *parent = nullptr);

    QString languageCode() const { return m_languageCode; }
    void setLanguageCode(const QString &code);
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int maxLength);
    bool shift() const { return m_shift; }
    QVariantList rows() const;
    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);

    // One tap on the key at (row, index).
    Q_INVOKABLE void press(int row, int index);
    Q_INVOKABLE void insert(const QString &text);
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void toggleShift();

    Q_INVOKABLE static int graphemes(const QString &text);

Q_SIGNALS:
    void languageCodeChanged();
    void maxLengthChanged();
    void shiftChanged();
    void rowsChanged();
    void fieldChanged();
    void enterPressed();

private:
    bool isArabic() const { return m_languageCode == QLatin1String("ar"); }
    void setShift(bool shift);

    QString m_languageCode = QStringLiteral("en");
    int m_maxLength = 0;
    bool m_shift = false;
    QPointer<QQuickItem> m_field;
};

// Reads and writes a field's text and selection for the keys.
namespace fieldedit {
QString text(QQuickItem *field);
std::pair<int, int> selection(QQuickItem *field);
void apply(QQuickItem *field, const KeyboardEdit &edit);
} // namespace fieldedit

// The numeric answer typed on the keypad: the range it must fall in, its message and what it reports.
// The view calls textChanged on every change of the field's text and submit after every key.
class SurveyNumericInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant min READ min WRITE setMin NOTIFY rangeChanged FINAL)
    Q_PROPERTY(QVariant max READ max WRITE setMax NOTIFY rangeChanged FINAL)
    // How the range is written when the numbers' own kind is known elsewhere ("10", "10.0"); empty: from
    // min and max.
    Q_PROPERTY(QString minText READ minText WRITE setMinText NOTIFY rangeChanged FINAL)
    Q_PROPERTY(QString maxText READ maxText WRITE setMaxText NOTIFY rangeChanged FINAL)
    // The stored answer when the view appears; none for an empty field.
    Q_PROPERTY(QVariant initialValue READ initialValue WRITE setInitialValue NOTIFY initialValueChanged FINAL)
    Q_PROPERTY(QString initialText READ initialText NOTIFY initialValueChanged FINAL)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY rangeChanged FINAL)
    // Empty when there is no message.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged FINAL)

public:
    explicit SurveyNumericInput(QObject *parent = nullptr);

    QVariant min() const { return m_min; }
    void setMin(const QVariant &min);
    QVariant max() const { return m_max; }
    void setMax(const QVariant &max);
    QString minText() const { return m_minText.isEmpty() ? plainNumber(m_min) : m_minText; }
    void setMinText(const QString &text);
    QString maxText() const { return m_maxText.isEmpty() ? plainNumber(m_max) : m_maxText; }
    void setMaxText(const QString &text);
    QVariant initialValue() const { return m_initial; }
    void setInitialValue(const QVariant &value);
    QString initialText() const;
    QString rangeText() const;
    QString error() const { return m_error; }
    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);

    Q_INVOKABLE void textChanged(const QString &text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void digit(const QString &digit);
    Q_INVOKABLE void backspace();

    // A number in its plain form: 10, 2.5, and 10.0 for a whole decimal.
    static QString plainNumber(const QVariant &number);
    // The text as an integer or a decimal; none when it is neither.
    static std::optional<QVariant> readNumber(const QString &text);

Q_SIGNALS:
    void rangeChanged();
    void initialValueChanged();
    void errorChanged();
    void fieldChanged();
    // The answer to store; an invalid variant clears it.
    void answered(const QVariant &value);

private:
    bool inRange(const QVariant &number) const;
    QString rangeMessage() const;
    void setError(const QString &error);

    QVariant m_min = 0;
    QVariant m_max = 10;
    QString m_minText;
    QString m_maxText;
    QVariant m_initial;
    QVariant m_lastReported;
    QString m_error;
    QPointer<QQuickItem> m_field;
};
