import QtQuick
import Vitrana.Serverlink

// The player's one working screen, from the splash screen until the process ends.
MainVitranaView {
    objectName: "mainScreen"
}
