#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The grey stand-in for a QR picture that could not be loaded: a broken picture over a full-screen
// page, a QR-code symbol on a canvas card.
class SharedWebQrIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool broken READ broken WRITE setBroken NOTIFY brokenChanged FINAL)

public:
    static constexpr QRgb kGrey = 0xFF9E9E9E;

    explicit SharedWebQrIcon(QQuickItem *parent = nullptr);

    bool broken() const { return m_broken; }
    void setBroken(bool broken);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void brokenChanged();

private:
    bool m_broken = false;
};
