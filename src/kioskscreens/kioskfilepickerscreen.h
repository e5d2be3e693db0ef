#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "kiosk/kioskanswers.h"
#include "kiosk/kioskfilepicker.h"
#include "kiosk/kioskmetrics.h"
#include "kiosk/kioskwidgetstate.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

class KFitBoxItem;
class KioskFrame;
class FilePickerBody;

// Where the visitor is in the kiosk's file picker. The view keeps it across rebuilds and forgets it when
// the picker closes.
struct FilePickerPlace {
    QString folder; // below the picker's folder, "/" separated; "" at its top
    int page = 0;
    std::optional<QString> error; // why the file last tapped was not taken
};

struct FilePickerArgs {
    kiosk::KioskFilePicker picker{QString()};
    kiosk::KioskRequiredField field;
    FilePickerPlace place;
    // The visitor moved to another folder or page: the view keeps the place and builds again.
    std::function<void(const FilePickerPlace &)> onPlace;
    // A file below the picker's folder was chosen (its path relative to that folder).
    std::function<void(const QString &)> onPick;
    std::function<void()> onCancel;
};

// The parent of a folder path below the picker's folder ("" for a folder at its top).
QString parentFolder(const QString &folder);

// The kiosk's own file picker drawn in the canvas, in the frame of the question it answers: the folders and
// files of the current folder as rows (folders first), a row up while below the top, and the frame's back
// button to cancel. The rows are paged so that they fit with little shrinking; a file over the field's size
// limit is refused with its message before a byte of it is read.
class KioskFilePickerScreen : public QQuickItem {
    Q_OBJECT
public:
    KioskFilePickerScreen(const KioskCtx &ctx, FilePickerArgs args, QQuickItem *parent = nullptr);
    ~KioskFilePickerScreen() override;

    KioskFrame *frame() const { return m_frame; }
    const KioskCtx &context() const { return m_ctx; }
    // Every entry of the folder, the page shown (clamped), how many pages and rows a page holds.
    const std::vector<kiosk::KioskFilePicker::Entry> &entries() const { return m_entries; }
    int page() const { return m_page; }
    int pageCount() const;
    int rowsPerPage() const { return m_perPage; }
    // The entries' paths on the page shown, in the order drawn.
    QStringList shownPaths() const;
    // How far the list is scaled down to fit (1: not at all).
    double listScale() const;

private:
    void buildLayers(QQuickItem *layer, const kiosk::FrameMetrics &metrics);
    FilePickerBody *buildBody(int perPage, bool withError);
    void tapEntry(const kiosk::KioskFilePicker::Entry &entry);
    void moveTo(const FilePickerPlace &place);

    KioskCtx m_ctx;
    FilePickerArgs m_args;
    std::vector<kiosk::KioskFilePicker::Entry> m_entries;
    KioskFrame *m_frame = nullptr;
    QPointer<KFitBoxItem> m_box;
    QPointer<QQuickItem> m_body;
    int m_perPage = 1;
    int m_page = 0;
};

// The picker for the state's open file field: a chosen file goes to the state, back cancels.
QQuickItem *filePickerScreen(QQuickItem *parent, const KioskCtx &ctx, kiosk::QmsKioskWidgetState *state,
                             const kiosk::KioskRequiredField &field, const FilePickerPlace &place,
                             std::function<void(const FilePickerPlace &)> onPlace);

} // namespace kioskscreens
