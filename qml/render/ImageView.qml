import QtQuick
import Vitrana.Render

// A still picture, fitted as the controller says.
PictureItem {
    required property ImageView controller
    objectName: "pictureItem"
    image: controller.picture
    stretch: controller.stretch
    alignment: controller.alignment
}
