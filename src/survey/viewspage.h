#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "survey/surveywidgetstate.h"

// The flow is known to the survey's views by its properties and methods; they never create one.
struct SurveyWidgetStateForeign {
    Q_GADGET
    QML_FOREIGN(SurveyWidgetState)
    QML_ANONYMOUS
};

// What every survey page reads of its survey: the language, the branding colours and text sizes, the
// page background and the logo. The pages' own view-models add what each page shows.
class SurveyPageLook : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(SurveyWidgetState *flow READ flow WRITE setFlow NOTIFY flowChanged FINAL)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor primary READ primary NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor emojiHighlight READ emojiHighlight NOTIFY lookChanged FINAL)
    Q_PROPERTY(double questionFactor READ questionFactor NOTIFY lookChanged FINAL)
    Q_PROPERTY(double optionFactor READ optionFactor NOTIFY lookChanged FINAL)
    Q_PROPERTY(double helperFactor READ helperFactor NOTIFY lookChanged FINAL)
    Q_PROPERTY(double emojiBase READ emojiBase NOTIFY lookChanged FINAL)
    Q_PROPERTY(double scaleLabelFactor READ scaleLabelFactor NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString backgroundStyle READ backgroundStyle NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor gradientFrom READ gradientFrom NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor gradientTo READ gradientTo NOTIFY lookChanged FINAL)
    Q_PROPERTY(double gradientAngle READ gradientAngle NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString backgroundImage READ backgroundImage NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool hasLogo READ hasLogo NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString logoPosition READ logoPosition NOTIFY lookChanged FINAL)
    // The link of the logo; empty when there is none.
    Q_PROPERTY(QString logoLink READ logoLink NOTIFY lookChanged FINAL)

public:
    explicit SurveyPageLook(QObject *parent = nullptr);

    SurveyWidgetState *flow() const { return m_flow; }
    void setFlow(SurveyWidgetState *flow);

    QString languageCode() const;
    QColor primary() const;
    QColor labelColor() const;
    QColor textColor() const;
    QColor emojiHighlight() const;
    double questionFactor() const;
    double optionFactor() const;
    double helperFactor() const;
    // 52, 68, 88 or 110 by the emoji text size.
    double emojiBase() const;
    double scaleLabelFactor() const;
    QString backgroundStyle() const;
    QColor backgroundColor() const;
    QColor gradientFrom() const;
    QColor gradientTo() const;
    double gradientAngle() const;
    QString backgroundImage() const;
    bool hasLogo() const;
    QString logoLink() const;
    // "topLeft" … "bottomRight": where the logo stands.
    QString logoPosition() const;

    // What a page of the flow shows: "welcome", "language", "preSurvey", "question", "thankYou" or "empty".
    Q_INVOKABLE QString pageKind(int page) const;
    // The survey's own text of a key in a language (the current one when empty), numbers put in.
    Q_INVOKABLE QString copy(const QString &key, const QString &language = QString(),
                             const QStringList &args = {}) const;

Q_SIGNALS:
    void flowChanged();
    void changed();
    void lookChanged();

protected:
    const SurveyConfiguration *configuration() const;

private:
    QPointer<SurveyWidgetState> m_flow;
};

// Enter and numpad Enter go to the flow before anything else on the screen sees them; the flow takes
// them only on a question page that is ready to move on. Lives as long as the survey view.
class SurveyHardwareKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SurveyWidgetState *flow READ flow WRITE setFlow NOTIFY flowChanged FINAL)

public:
    explicit SurveyHardwareKeys(QObject *parent = nullptr);

    SurveyWidgetState *flow() const { return m_flow; }
    void setFlow(SurveyWidgetState *flow);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void flowChanged();

private:
    QPointer<SurveyWidgetState> m_flow;
};
