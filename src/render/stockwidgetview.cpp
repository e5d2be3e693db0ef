#include "render/serverwidgetviews.h"

#include "base/jsontext.h"
#include "core/csscolors.h"
#include "render/contentdispatcher.h"
#include "serverwidgets/stockcardwidget.h"

using Json = nlohmann::ordered_json;

namespace {

QStringList symbols(const Json &config)
{
    QStringList list;
    const Json &stocks = jsonMember(config, "stocks");
    if (!stocks.is_array())
        return list;
    for (const Json &entry : stocks) {
        if (entry.is_string() || entry.is_number())
            list.append(textForm(entry));
    }
    return list;
}

StockCardInputs stockInputs(WidgetContainer container, const Json &object)
{
    const bool element = container == WidgetContainer::Template;
    const Json data = readObject(object, "elementData");
    const Json config = element ? readObject(data, "config") : readObject(object, "config");
    StockCardInputs inputs;
    inputs.title = readString(config, "title", element ? QStringLiteral("Stocks") : QString());
    inputs.stocks = symbols(config);
    inputs.displayTitle = readBool(config, "displayTitle", true);
    inputs.displayTime = readBool(config, "displayTime", true);
    inputs.displayLogo = readBool(config, "displayLogo", true);
    inputs.displayCurrencySymbol = readBool(config, "displayCurrencySymbol", true);
    inputs.displayChangeValue = readBool(config, "displayChangeValue", true);
    const WidgetColours colours =
        widgetColours(widgetLayoutConfig(jsonMember(element ? data : object, "layoutConfig")));
    inputs.textColor = colours.text;
    inputs.backgroundColor = colours.background;
    inputs.cacheKey = QStringLiteral("stock_") + keyText(object, element ? "templateElementId" : "publishedRefId");
    return inputs;
}

} // namespace

ContentViewType stockViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = StockCardWidget::component();
    view.create = [container](const ContentArgs &args) -> QObject * {
        return new StockCardWidget(stockInputs(container, args.object));
    };
    view.update = [container](QObject *controller, const ContentArgs &args) {
        if (auto *stock = qobject_cast<StockCardWidget *>(controller))
            stock->setInputs(stockInputs(container, args.object));
    };
    if (container == WidgetContainer::Template) {
        // The element's frame is filled with the cards' background.
        view.framing = [](const ContentArgs &args) {
            ElementFraming framing;
            framing.background = stockInputs(WidgetContainer::Template, args.object).backgroundColor;
            return framing;
        };
    }
    return view;
}
