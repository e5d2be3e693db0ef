/*
 * Builds a hidden stage with one header and, for each candidate column count, a row of category
 * sections, then paginates from their heights. The constructor does the building and queues
 * measure(), so the answer never arrives before the constructor has returned. measure() hands
 * heightsAt to paginateMeasured, which asks for the column counts it tries. cancel() clears the
 * callback and the stage, and a measure() still queued after it returns without answering.
 */
#include "catalogue/catalogmeasure.h"

#include <QMetaObject>

#include "catalogue/catalogboarditems.h"

namespace catalog {

CatalogMeasure::CatalogMeasure(Input input, QQuickItem *stageParent, Done done, QObject *parent)
    : QObject(parent), m_input(std::move(input)), m_done(std::move(done))
{
    // Read from m_input, since the input argument has been moved from by now.
    const CatalogSpacing spacing = catalogSpacing(m_input.context.scale.withImages());
    const double inner = m_input.width - 2 * spacing.boardPadding;
    m_stage = new QQuickItem(stageParent);
    m_stage->setObjectName(QStringLiteral("catalogMeasureStage"));
    // Laid out like the pages, never painted and never touched.
    m_stage->setOpacity(0);
    m_stage->setEnabled(false);
    m_stage->setZ(-1);
    m_stage->setClip(true);

    const DayPartDesign &design = m_input.dayPart.partDesign;
    // Whether there will be a second page is not known before measuring, so the counter's space is
    // reserved whenever the indicator is switched on.
    const bool counter = design.rotation.pageIndicator;
    m_header =
        createCatalogHeader(m_input.context, HeaderKind::columns, m_input.width, m_input.height,
                            m_input.dayPart.partContent, m_input.dayPart.partContent.title, counter, inner, m_stage);
    // The real counter's space: a placeholder of two pages.
    if (m_header && counter)
        setHeaderPageCounter(m_header, 0, 2, 0);

    for (int d = m_input.minColumns; d <= m_input.maxColumns; ++d) {
        const double width = categoryColumnWidth(m_input.width, d, spacing);
        std::vector<QPointer<QQuickItem>> row;
        for (const ProductCategory &category : m_input.categories)
            row.emplace_back(createCategorySection(m_input.context, category, width, m_stage));
        m_sections.push_back(std::move(row));
    }
    // After this turn's layout, as the first frame would see it.
    QMetaObject::invokeMethod(this, &CatalogMeasure::measure, Qt::QueuedConnection);
}

CatalogMeasure::~CatalogMeasure()
{
    cancel();
}

void CatalogMeasure::cancel()
{
    m_done = nullptr;
    m_sections.clear();
    // The stage is null here if its parent was destroyed first or cancel() already ran; deleting
    // null does nothing, so the destructor can call this again.
    delete m_stage.data();
}

double CatalogMeasure::headerHeight() const
{
    if (!m_header)
        return 0;
    polishItemTree(m_header);
    // A negative height gives 0, and so does one that is not a number, because std::max keeps its
    // first argument when the comparison fails.
    return std::max(0.0, m_header->height());
}

MeasuredHeights CatalogMeasure::heightsAt(int columns) const
{
    MeasuredHeights heights;
    // Rows start at the smallest candidate: with minColumns 2, three columns are row 1. A count
    // outside the built rows gives empty heights.
    const int row = columns - m_input.minColumns;
    if (row < 0 || row >= int(m_sections.size()))
        return heights;
    for (const QPointer<QQuickItem> &section : m_sections[std::size_t(row)]) {
        // A section that is gone still adds an entry, which keeps the indexes in step with the
        // categories.
        heights.sections.push_back(section ? sectionHeight(section) : 0.0);
        heights.items.push_back(section ? sectionProductHeights(section) : std::vector<double>());
    }
    return heights;
}

void CatalogMeasure::measure()
{
    if (!m_stage || !m_done)
        return;
    const CatalogSpacing spacing = catalogSpacing(m_input.context.scale.withImages());
    const double available = availablePageHeight(m_input.height, headerHeight(), spacing);
    const CatalogPages pages = paginateMeasured(m_input.categories, m_input.minColumns, m_input.maxColumns, available,
                                                [this](int columns) { return heightsAt(columns); });
    // The board may drop this pass from inside the call.
    const Done done = m_done;
    // Copied as well, because a reference into m_input would dangle if the callback destroys this
    // object.
    const QString signature = m_input.signature;
    done(signature, pages);
}

} // namespace catalog
