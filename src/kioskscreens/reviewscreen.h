#pragma once

#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "kiosk/kioskanswers.h"
#include "kiosk/kioskmetrics.h"
#include "kiosk/kioskservices.h"
#include "kioskscreens/kioskctx.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

class KioskFrame;

// The review step: the chosen service with its expected wait, every question with its answer and an edit
// control that reopens it, and the get-ticket button. A canvas-sized item, rebuilt from a fresh context.
class ReviewScreen : public QQuickItem {
    Q_OBJECT
public:
    struct Inputs {
        kiosk::KioskService service;
        std::vector<kiosk::KioskRequiredField> fields;
        QHash<QString, kiosk::KioskAnswer> answers; // by field id
        std::function<void(int)> onEdit;            // the field's position, from 0
        std::function<void()> onGetTicket;
        std::function<void(kiosk::FooterKind)> onFooter;
        bool busy = false;
        std::optional<QString> error;
    };

    ReviewScreen(const KioskCtx &ctx, Inputs inputs, QQuickItem *parent = nullptr);

    KioskFrame *frame() const { return m_frame; }
    // What the last build drew, for the kiosk's tests.
    struct Row {
        QPointer<KTextItem> label, value, note;
        QPointer<QQuickItem> box, edit;
    };
    const std::vector<Row> &rows() const { return m_rows; } // the service row first
    QQuickItem *getTicketButton() const { return m_button; }
    KTextItem *errorText() const { return m_error; }

private:
    double body(QQuickItem *content, double width);
    Row row(QQuickItem *parent, double y, double width, const QString &label, const QString &value, double minHeight,
            const QString &note, std::function<void()> onEdit, double &height) const;
    QQuickItem *edit(QQuickItem *parent, std::function<void()> onEdit) const;

    KioskCtx m_ctx;
    Inputs m_in;
    KioskFrame *m_frame = nullptr;
    std::vector<Row> m_rows;
    QPointer<QQuickItem> m_button;
    QPointer<KTextItem> m_error;
};

} // namespace kioskscreens
