import QtQuick
import QtWebEngine
import Vitrana.Widgets

// The player's one web view: whatever a page asks beyond showing itself is refused here, so that every
// view that shows a page refuses the same things. `bridge` is the one native object its page may reach.
WebEngineView {
    id: view

    property QtObject bridge: null

    settings.javascriptCanAccessClipboard: false
    settings.javascriptCanPaste: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.allowRunningInsecureContent: false
    settings.pluginsEnabled: false

    WebViewGuard {
        view: view
        bridge: view.bridge
    }

    onFeaturePermissionRequested: (origin, feature) => view.grantFeaturePermission(origin, feature, false)
    onCertificateError: error => error.rejectCertificate()
    onFileSystemAccessRequested: request => request.reject()
    onFileDialogRequested: request => { request.accepted = true; request.dialogReject() }

    Connections {
        target: view.profile
        function onDownloadRequested(download) { download.cancel() }
    }
}
