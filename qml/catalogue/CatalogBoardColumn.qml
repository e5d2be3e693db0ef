import QtQuick

// One column of a page: its category sections stacked from the top.
Column {
    objectName: "catalogColumn"
}
