#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "kiosk/keypress.h"
#include "kiosk/kioskmetrics.h"
#include "kiosk/kioskstepmachine.h"
#include "kioskscreens/kioskctx.h"
#include "kioskscreens/kioskpainteditem.h"
#include "kioskscreens/kiosktextfielditem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

class KioskFrame;

// The perforation above the ticket's QR section: dashes and gaps each three thicknesses long, from the
// start of the line, the last dash cut at the end.
class DashItem : public KioskPaintedItem {
    Q_OBJECT
public:
    explicit DashItem(QQuickItem *parent = nullptr);
    void setColor(const QColor &color);
    void setThickness(double thickness);
    // The dashes of a line `width` long, as [from, to) spans.
    static std::vector<std::pair<double, double>> dashes(double width, double thickness);
    void paint(QPainter *painter) override;

private:
    QColor m_color;
    double m_thickness = 0;
};

// A QR code of a text, square modules in one colour without a quiet zone of its own.
class QrItem : public KioskPaintedItem {
    Q_OBJECT
public:
    explicit QrItem(QQuickItem *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    int modules() const { return m_size; }
    void paint(QPainter *painter) override;

private:
    QString m_text;
    int m_size = 0;
    std::vector<bool> m_dark;
};

// The countdown over the done button: a bar along its bottom edge from the start side, as wide as the
// share of the time left, clipped to the button's rounded shape. Only the bar repaints as time runs.
class CountdownBarItem : public KioskPaintedItem {
    Q_OBJECT
public:
    CountdownBarItem(double radius, double barHeight, bool rtl, QQuickItem *parent = nullptr);
    void setProgress(double progress);
    double progress() const { return m_progress; }
    // The bar's rectangle in the item.
    QRectF barRect() const;
    void paint(QPainter *painter) override;

private:
    double m_radius;
    double m_barHeight;
    bool m_rtl;
    double m_progress = 1;
};

// The ticket step: the number in large figures, the service, the tickets ahead and the wait, the QR code
// of the reference below a perforation when the step asks for it, and the done button with its countdown.
class TicketScreen : public QQuickItem {
    Q_OBJECT
public:
    TicketScreen(const KioskCtx &ctx, kiosk::KioskTicket ticket, double progress, std::function<void()> onDone,
                 QQuickItem *parent = nullptr);

    // The share of the idle time left (held to 0..1); moves the bar without rebuilding the screen.
    void setProgress(double progress);

    KioskFrame *frame() const { return m_frame; }
    // What the last build drew, for the kiosk's tests.
    QQuickItem *card() const { return m_card; }
    KTextItem *numberText() const { return m_number; }
    QQuickItem *numberBox() const { return m_numberBox; }
    KTextItem *aheadText() const { return m_ahead; }
    KTextItem *waitText() const { return m_wait; }
    QrItem *qr() const { return m_qr; }
    DashItem *perforation() const { return m_dash; }
    QQuickItem *doneButton() const { return m_done; }
    CountdownBarItem *countdown() const { return m_bar; }
    // The lower limit of the ticket's area in portrait.
    double lowerLimit() const { return m_lowerLimit; }

private:
    double body(QQuickItem *content, double width);

    KioskCtx m_ctx;
    kiosk::KioskTicket m_ticket;
    double m_progress;
    std::function<void()> m_onDone;
    KioskFrame *m_frame = nullptr;
    double m_lowerLimit = 0;
    QPointer<QQuickItem> m_card, m_numberBox, m_done;
    QPointer<KTextItem> m_number, m_ahead, m_wait;
    QPointer<QrItem> m_qr;
    QPointer<DashItem> m_dash;
    QPointer<CountdownBarItem> m_bar;
};

// The booking step: the reference field, the error of the last check-in and, under it, the area of the
// reference keyboard, whose keys go to `onKey`.
class BookingScreen : public QQuickItem {
    Q_OBJECT
public:
    struct Inputs {
        kiosk::EditingValue controller;
        std::function<void(const kiosk::KeyPress &)> onKey;
        // The caret or selection a finger placed in the reference field: the new controller value.
        std::function<void(const kiosk::EditingValue &)> onSelect;
        std::function<void(kiosk::FooterKind)> onFooter;
        bool busy = false;
        std::optional<QString> error;
    };

    BookingScreen(const KioskCtx &ctx, Inputs inputs, QQuickItem *parent = nullptr);

    KioskFrame *frame() const { return m_frame; }
    // Where the reference keyboard goes, in this item's (canvas) coordinates, with how it is set up: kind
    // reference, next label "checkIn", taking no touches and at 0.6 while a check-in runs.
    struct KeyboardArea {
        QRectF rect;
        QString nextLabel;
        double opacity = 1;
        bool enabled = true;
    };
    KeyboardArea keyboardArea() const;
    // The item standing in the keyboard's area; the keyboard goes in as its child.
    QQuickItem *keyboardSlot() const { return m_slot; }
    const std::function<void(const kiosk::KeyPress &)> &onKey() const { return m_in.onKey; }

    QQuickItem *field() const { return m_field; }
    KioskTextFieldItem *textField() const { return m_textField; }
    KTextItem *errorText() const { return m_error; }

private:
    double body(QQuickItem *content, double width);

    KioskCtx m_ctx;
    Inputs m_in;
    KioskFrame *m_frame = nullptr;
    QPointer<QQuickItem> m_field, m_slot;
    QPointer<KioskTextFieldItem> m_textField;
    QPointer<KTextItem> m_error;
};

} // namespace kioskscreens
