import QtQuick

// The box of a counter whose settings could not be read: nothing in it.
Item {
    required property QtObject controller
}
