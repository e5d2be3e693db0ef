#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "survey/surveywidgetstate.h"
#include "survey/viewspage.h"

// What one question page shows, read from the flow: the question in the current language, its answer
// view's inputs, the page's colours and sizes, and the Next, Skip and progress texts. Taps go back to the
// flow, which stores the answer and rebuilds the page from it.
class SurveyQuestionView : public SurveyPageLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY flowChanged FINAL)
    // "text", "numeric", "star", "emoji", "multipleChoice" or "unknown".
    Q_PROPERTY(QString questionType READ questionType NOTIFY flowChanged FINAL)
    Q_PROPERTY(QString questionText READ questionText NOTIFY changed FINAL)
    Q_PROPERTY(QVariant answer READ answer NOTIFY changed FINAL)
    // The text question's whole text; every change is stored as its answer.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed FINAL)
    Q_PROPERTY(bool canAdvance READ canAdvance NOTIFY changed FINAL)
    Q_PROPERTY(bool showNext READ showNext NOTIFY flowChanged FINAL)
    Q_PROPERTY(bool showSkip READ showSkip NOTIFY changed FINAL)
    Q_PROPERTY(bool showBack READ showBack NOTIFY flowChanged FINAL)
    Q_PROPERTY(bool showFooter READ showFooter NOTIFY flowChanged FINAL)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed FINAL)
    Q_PROPERTY(int questionNumber READ questionNumber NOTIFY flowChanged FINAL)
    Q_PROPERTY(int questionCount READ questionCount NOTIFY flowChanged FINAL)
    Q_PROPERTY(QString fieldLabel READ fieldLabel NOTIFY changed FINAL)
    Q_PROPERTY(bool multiline READ multiline NOTIFY flowChanged FINAL)
    Q_PROPERTY(int maxLength READ maxLength NOTIFY flowChanged FINAL)
    Q_PROPERTY(double minimum READ minimum NOTIFY flowChanged FINAL)
    Q_PROPERTY(double maximum READ maximum NOTIFY flowChanged FINAL)
    // The range as the definition wrote it: "10", "10.0".
    Q_PROPERTY(QString minimumText READ minimumText NOTIFY flowChanged FINAL)
    Q_PROPERTY(QString maximumText READ maximumText NOTIFY flowChanged FINAL)
    // Numbered buttons report integers when the minimum is one.
    Q_PROPERTY(bool minimumIsInteger READ minimumIsInteger NOTIFY flowChanged FINAL)
    Q_PROPERTY(QVariantList options READ options NOTIFY changed FINAL)
    Q_PROPERTY(bool single READ single NOTIFY flowChanged FINAL)
    Q_PROPERTY(int maxSelections READ maxSelections NOTIFY flowChanged FINAL)
    Q_PROPERTY(QString hint READ hint NOTIFY changed FINAL)
    Q_PROPERTY(QString chosenLabel READ chosenLabel NOTIFY changed FINAL)

public:
    explicit SurveyQuestionView(QObject *parent = nullptr);

    int page() const { return m_page; }
    void setPage(int page);

    QString questionType() const;
    QString questionText() const;
    QVariant answer() const;
    QString text() const;
    void setText(const QString &text);
    bool canAdvance() const;
    bool showNext() const;
    bool showSkip() const;
    bool showBack() const;
    bool showFooter() const { return questionCount() >= 2; }
    QString nextLabel() const;
    QString skipLabel() const;
    QString progressText() const;
    int questionNumber() const;
    int questionCount() const;
    QString fieldLabel() const;
    bool multiline() const;
    int maxLength() const;
    double minimum() const;
    double maximum() const;
    QString minimumText() const;
    QString maximumText() const;
    bool minimumIsInteger() const;
    QVariantList options() const;
    bool single() const;
    int maxSelections() const;
    QString hint() const;
    QString chosenLabel() const;

    // A new answer from the answer view; null or undefined clears it.
    Q_INVOKABLE void report(const QVariant &value);
    Q_INVOKABLE void next();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void back();
    // Enter on the keyboard: moves on only when something other than blanks was typed.
    Q_INVOKABLE void enter();

private:
    const QuestionModel *question() const;

    int m_page = -1;
};
