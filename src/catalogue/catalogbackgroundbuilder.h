#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "catalogue/catalogbackgroundsource.h"

namespace catalog {

// A background view: the QML component and the controller it takes as `controller`.
struct CatalogBackgroundView {
    QUrl component;
    QObject *controller = nullptr;
};

// Builds a board's background view for a resolved location, keyed by the theme's path: while the
// key and the kind stay, the same view (and for a video the same player) is handed back with the
// location swapped in, so an unchanged background survives the board's rebuilds. A new key or kind
// makes a new view and lets the old one go. One builder per board; it owns the view it built.
class CatalogBackgroundBuilder : public QObject {
    Q_OBJECT
public:
    explicit CatalogBackgroundBuilder(CatalogBackgroundServices services = {}, QObject *parent = nullptr);

    static QString key(const QString &themePath) { return QStringLiteral("catalog_bg_") + themePath; }

    CatalogBackgroundView build(const QString &location, const QString &themePath, bool isVideo);

private:
    CatalogBackgroundServices m_services;
    QString m_key;
    bool m_isVideo = false;
    QPointer<QObject> m_view;
};

} // namespace catalog
