#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "survey/viewspage.h"

class ClockTimer;

// What the welcome, language and thank-you pages show, and their taps: start, a language picked.
class SurveyFrameView : public SurveyPageLook {
    Q_OBJECT
    QML_ELEMENT
    // The welcome message when the welcome screen is enabled and the message is not blank; else empty.
    Q_PROPERTY(QString welcomeMessage READ welcomeMessage NOTIFY changed FINAL)
    // One "tap to start" line per offered language, Arabic first: maps of text, family and rtl.
    Q_PROPERTY(QVariantList promptLines READ promptLines NOTIFY changed FINAL)
    // The slideshow's picture addresses, as given.
    Q_PROPERTY(QStringList welcomeItems READ welcomeItems NOTIFY lookChanged FINAL)
    Q_PROPERTY(int slideMs READ slideMs NOTIFY lookChanged FINAL)
    // The thank-you message in the language, else the survey's own "thank you".
    Q_PROPERTY(QString thankYouMessage READ thankYouMessage NOTIFY changed FINAL)
    // The page background is a shown picture: the welcome page darkens it.
    Q_PROPERTY(bool needsScrim READ needsScrim NOTIFY lookChanged FINAL)
    // The pre-survey page's wizard: its title, stepIndex, skippable and itemList(), choose, skip and
    // goBackAStep.
    Q_PROPERTY(QObject *wizard READ wizard NOTIFY flowChanged FINAL)

public:
    explicit SurveyFrameView(QObject *parent = nullptr);

    QString welcomeMessage() const;
    QVariantList promptLines() const;
    QStringList welcomeItems() const;
    int slideMs() const;
    QString thankYouMessage() const;
    bool needsScrim() const;
    QObject *wizard() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void pick(const QString &languageCode);
};

// The welcome slideshow's index: it moves on every period while there are two items or more, on the
// injectable clock, and starts again at the first item when its items or period change.
class SurveySlideshow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged FINAL)
    Q_PROPERTY(int periodMs READ periodMs WRITE setPeriodMs NOTIFY itemsChanged FINAL)
    Q_PROPERTY(int index READ index NOTIFY indexChanged FINAL)
    Q_PROPERTY(QString current READ current NOTIFY indexChanged FINAL)

public:
    explicit SurveySlideshow(QObject *parent = nullptr);

    QStringList items() const { return m_items; }
    void setItems(const QStringList &items);
    int periodMs() const { return m_periodMs; }
    void setPeriodMs(int periodMs);
    int index() const { return m_index; }
    QString current() const { return m_items.value(m_index); }
    bool running() const;

Q_SIGNALS:
    void itemsChanged();
    void indexChanged();

private:
    void restart();

    QStringList m_items;
    int m_periodMs = 3000;
    int m_index = 0;
    QPointer<ClockTimer> m_timer;
};
