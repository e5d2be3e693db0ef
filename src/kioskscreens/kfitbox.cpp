/*
 * Fits content into a given space, first as a box that scales one child and then as a heading with
 * such a box below it. The sums are done by layout functions that get a callback for measuring
 * heights; the items here supply the callback and apply the result to their children. A change of
 * size, content or alignment runs the layout again, and resizing the inner box in turn makes it
 * refit its own content.
 */
#include "kioskscreens/kfitbox.h"

#include <cmath>

#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

KFitBoxItem::KFitBoxItem(QQuickItem *parent) : QQuickItem(parent) {}

void KFitBoxItem::setContent(QQuickItem *content, std::function<double(double)> heightAt)
{
    // The box owns its content, so a replaced one is deleted here; passing the same item again
    // keeps it.
    if (m_content && m_content != content)
        delete m_content.data();
    m_content = content;
    m_heightAt = std::move(heightAt);
    if (m_content) {
        // The box owns what it fits: the content goes with it.
        m_content->setParent(this);
        m_content->setParentItem(this);
        // Scaling about the top left corner keeps x = 0 and the computed vertical offset valid at
        // any scale.
        m_content->setTransformOrigin(QQuickItem::TopLeft);
    }
    relayout();
}

void KFitBoxItem::setCenter(bool center)
{
    if (center == m_center)
        return;
    m_center = center;
    relayout();
}

void KFitBoxItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

double KFitBoxItem::contentHeightAt(double width)
{
    if (m_heightAt)
        return m_heightAt(width);
    // Measuring this way changes the content itself, so relayout has to set the final width and
    // height after the fit is found.
    m_content->setWidth(width);
    return m_content->height() > 0 ? m_content->height() : m_content->implicitHeight();
}

void KFitBoxItem::relayout()
{
    if (!m_content)
        return;
    m_fit = kiosk::fitBoxLayout(width(), height(), m_center, [this](double w) { return contentHeightAt(w); });
    m_content->setWidth(m_fit.childWidth);
    m_content->setHeight(m_fit.childHeight);
    m_content->setScale(m_fit.scale);
    m_content->setPosition(QPointF(0, m_fit.offsetY));
}

KHeadingColumnItem::KHeadingColumnItem(kiosk::HeadingColumnInput input, bool rtl, QQuickItem *parent)
    : QQuickItem(parent), m_input(std::move(input)), m_rtl(rtl)
{
    m_title = new KTextItem(this);
    m_title->setStrut(true);
    m_title->setMirrored(rtl);
    // Whether there is a subtitle item is decided here, once, from the input.
    if (m_input.subtitle) {
        m_subtitle = new KTextItem(this);
        m_subtitle->setStrut(true);
        m_subtitle->setMirrored(rtl);
    }
}

void KHeadingColumnItem::setAlign(int alignment)
{
    m_align = alignment;
    relayout();
}

void KHeadingColumnItem::setBody(QQuickItem *body, std::function<double(double)> heightAt, bool center)
{
    m_body = new KFitBoxItem(this);
    m_body->setCenter(center);
    // Copied before the next line moves the function away: the heading layout and the fit box each
    // need their own.
    m_bodyHeightAt = heightAt;
    m_body->setContent(body, std::move(heightAt));
    m_input.hasBody = true;
    relayout();
}

void KHeadingColumnItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void KHeadingColumnItem::relayout()
{
    // setContent made the body a visual child of the fit box, so it is found as that box's first
    // child.
    QQuickItem *bodyContent = m_body ? m_body->childItems().value(0) : nullptr;
    auto bodyHeight = [this, bodyContent](double w) {
        if (m_bodyHeightAt)
            return m_bodyHeightAt(w);
        if (!bodyContent)
            return 0.0;
        bodyContent->setWidth(w);
        return bodyContent->height() > 0 ? bodyContent->height() : bodyContent->implicitHeight();
    };
    m_layout =
        kiosk::layoutHeadingColumn(m_input, width(), height(), m_rtl, kiosk::textHeadingMeasurers(m_rtl, bodyHeight));
    // Values other than 1 and 2 align to the start.
    const auto align = m_align == 1   ? KTextItem::Align::Center
                       : m_align == 2 ? KTextItem::Align::End
                                      : KTextItem::Align::Start;
    auto place = [&](KTextItem *item, const kiosk::HeadingText &text, double w, double x, double y) {
        item->setStyle(text.style);
        item->setAlign(align);
        item->setAvailableWidth(w);
        item->setText(text.text);
        item->setPosition(QPointF(x, y));
        // The item takes the full width from the layout, so the alignment has room to work in; its
        // height follows from the text set above.
        item->setSize(QSizeF(w, item->implicitHeight()));
    };
    place(m_title, m_layout.title, m_layout.titleWidth, m_layout.titleX, m_layout.titleY);
    if (m_subtitle && m_layout.subtitle)
        place(m_subtitle, *m_layout.subtitle, m_layout.subtitleWidth, m_layout.subtitleX, m_layout.subtitleY);
    if (m_body) {
        m_body->setPosition(QPointF(0, m_layout.bodyY));
        // When this changes the box's size, its geometryChange fits the body anew.
        m_body->setSize(QSizeF(width(), m_layout.bodyHeight));
    }
}

} // namespace kioskscreens
