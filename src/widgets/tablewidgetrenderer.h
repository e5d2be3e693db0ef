#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "widgets/tableanimation.h"
#include "widgets/tablelayout.h"
#include "widgets/tablemeasure.h"
#include "widgets/tablemodel.h"

class Clock;

// The data table: rows of short texts in a vertical, horizontal, line or card-grid layout, shrunk as
// one until it fits its box. It paints the placed parts that table::Layout works out.
class TableWidgetRenderer : public QQuickPaintedItem {
    Q_OBJECT
    // The published widget object ({"config": …, "layoutConfig": …}) as JSON text, for QML.
    Q_PROPERTY(QString widgetJson READ widgetJson WRITE setWidgetJson NOTIFY inputsChanged)
    // Design pixels to screen pixels (the template element's factor; 1 on its own).
    Q_PROPERTY(qreal designScale READ designScale WRITE setDesignScale NOTIFY inputsChanged)
    Q_PROPERTY(bool fontsReady READ fontsReady NOTIFY fontsReadyChanged)
    Q_PROPERTY(qreal fit READ fit NOTIFY laidOut)
public:
    using Json = nlohmann::ordered_json;
    // Makes a custom family usable (family, server path of the font file); may fail, is then ignored.
    using FontLoader = std::function<QCoro::Task<>(QString family, QString path)>;

    explicit TableWidgetRenderer(QQuickItem *parent = nullptr);
    ~TableWidgetRenderer() override;

    // The one entry point of the widget dispatch: a table for a published widget object (its
    // "config" and "layoutConfig", the latter a map or JSON text) at a design scale. Without a
    // loader, custom fonts come through the process-wide font manager. Font loading starts at once.
    static TableWidgetRenderer *create(const Json &widget, double scale, FontLoader fontLoader = {},
                                       QQuickItem *parent = nullptr);

    void setInputs(const Json &config, const Json &layoutConfig, double scale);
    // The live queue records (a list of maps from record key to text), read when the config's source
    // is "queue"; each call rebuilds the table and replays only the texts that changed.
    void setRecords(const Json &records);
    Q_INVOKABLE void setRecordsJson(const QString &records);
    void setFontLoader(FontLoader loader) { m_fontLoader = std::move(loader); }
    // Loads the fonts, then shows the table; once per view.
    void start();

    // Tests: measure with a width function where fonts do not matter, animate on a test clock.
    void setWidthFunction(table::WidthFn width);
    void setClock(Clock *clock);

    QString widgetJson() const { return m_widgetJson; }
    void setWidgetJson(const QString &json);
    qreal designScale() const { return m_scale; }
    void setDesignScale(qreal scale);
    bool fontsReady() const { return m_fontsReady; }
    qreal fit() const { return m_scene.fit; }
    const table::Scene &scene() const { return m_scene; }
    const table::TableAnimations &animations() const { return *m_animations; }
    const table::Measure &measure() const { return *m_measure; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void inputsChanged();
    void fontsReadyChanged();
    void laidOut();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QCoro::Task<> loadFonts();
    void relayout();
    void paintText(QPainter &painter, const table::TextItem &text) const;

    Json m_config = Json::object();
    Json m_layoutConfig = Json::object();
    Json m_records = Json::array();
    double m_scale = 1;
    QString m_widgetJson;
    std::optional<table::Model> m_model;
    FontLoader m_fontLoader;
    bool m_started = false;
    bool m_fontsReady = false;
    Clock *m_clock;
    std::unique_ptr<table::Measure> m_measure;
    std::unique_ptr<table::TableAnimations> m_animations;
    table::Scene m_scene;
    QMetaObject::Connection m_frames;
    bool m_animatingAtPaint = false;
};

// The default font loader: the process-wide font manager, the font's address below the server; waits at
// most 10 seconds on the clock, then fails (the table goes on with its next font).
QCoro::Task<> tableFontLoader(QString family, QString path);

// Makes TableWidgetRenderer known to QML as "Vitrana.Table" 1.0.
void registerTableTypes();
