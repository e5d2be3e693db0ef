#include "serverlink/mainvitrana.h"

#include "serverlink/screenshotservice.h"

// The pictures and the logs the operator asks for are the service's; the main screen only says
// what is shown.

void MainVitrana::setCaptureItem(QQuickItem *item)
{
    if (m_captureItem == item)
        return;
    m_captureItem = item;
    m_screenshots->setContentItem(item);
    Q_EMIT captureItemChanged();
}

QCoro::Task<> MainVitrana::captureAndUploadScreenshot()
{
    return m_screenshots->captureAndUploadScreenshot();
}

QCoro::Task<> MainVitrana::exportLogsToApi()
{
    return m_screenshots->exportLogsToApi();
}
