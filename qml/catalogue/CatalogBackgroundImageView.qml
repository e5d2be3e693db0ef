import QtQuick
import Vitrana.Catalogue

// The background picture covering the box; nothing where it cannot be shown.
CatalogCoverPicture {
    required property CatalogBackgroundImage controller
    objectName: "backgroundPicture"
    clip: true
    image: controller.picture
}
