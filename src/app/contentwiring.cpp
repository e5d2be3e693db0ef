#include "app/contentwiring.h"

#include "render/contentview.h"
#include "render/sharedwebview.h"

void registerContentViews()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    registry.registerView(QStringLiteral("web_page"), sharedWebViewContentView());
}
