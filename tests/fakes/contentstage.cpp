/*
 * Shows a window whose slot shares the engine's root context, and tears the slot down first.
 */
#include "contentstage.h"

#include "render/contentslot.h"

#include <QQmlContext>

ContentStage::ContentStage(QSize size) : m_window(std::make_unique<QQuickWindow>())
{
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_window->resize(size);
    m_slot = new ContentSlot(m_window->contentItem());
    QQmlEngine::setContextForObject(m_slot, m_engine.rootContext());
    m_slot->setSize(QSizeF(size));
    m_window->show();
}

ContentStage::~ContentStage()
{
    // Emptied and deleted while window and engine, both members, still exist.
    m_slot->clear();
    delete m_slot;
}

QImage ContentStage::grab()
{
    return m_window->grabWindow();
}
