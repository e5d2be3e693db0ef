#pragma once

#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <optional>

#include "kiosk/kiosktextfit.h"

namespace kioskscreens {

class KTextItem;

// Scales its content down uniformly until it fits its height, optionally centred vertically. The content's
// height at a width comes from `heightAt`, else from laying the content out at that width and reading its
// height.
class KFitBoxItem : public QQuickItem {
    Q_OBJECT
public:
    explicit KFitBoxItem(QQuickItem *parent = nullptr);

    void setContent(QQuickItem *content, std::function<double(double)> heightAt = {});
    void setCenter(bool center);
    const kiosk::FitBoxLayout &fit() const { return m_fit; }
    void relayout();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    double contentHeightAt(double width);
    QPointer<QQuickItem> m_content;
    std::function<double(double)> m_heightAt;
    bool m_center = false;
    kiosk::FitBoxLayout m_fit;
};

// A heading (title and optional subtitle) over a body, the fonts shrunk in steps when they do not fit
// together; the body goes into a fit box under the heading.
class KHeadingColumnItem : public QQuickItem {
    Q_OBJECT
public:
    KHeadingColumnItem(kiosk::HeadingColumnInput input, bool rtl, QQuickItem *parent = nullptr);

    void setAlign(int alignment); // 0 start, 1 centre, 2 end
    // The body and how tall it is at a width (see KFitBoxItem).
    void setBody(QQuickItem *body, std::function<double(double)> heightAt = {}, bool center = false);
    const kiosk::HeadingColumnLayout &layout() const { return m_layout; }
    KTextItem *titleItem() const { return m_title; }
    KTextItem *subtitleItem() const { return m_subtitle; }
    KFitBoxItem *bodyBox() const { return m_body; }
    void relayout();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    kiosk::HeadingColumnInput m_input;
    bool m_rtl;
    int m_align = 0;
    kiosk::HeadingColumnLayout m_layout;
    KTextItem *m_title = nullptr;
    KTextItem *m_subtitle = nullptr;
    KFitBoxItem *m_body = nullptr;
    std::function<double(double)> m_bodyHeightAt;
};

} // namespace kioskscreens
