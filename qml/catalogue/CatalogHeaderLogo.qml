import QtQuick

// The day part's logo at the header's logo height, scaled to fit without cropping. One that does
// not load leaves an empty space of that height.
Image {
    id: logo

    property real logoHeight: 64

    height: logoHeight
    width: status === Image.Ready && implicitHeight > 0 ? implicitWidth * logoHeight / implicitHeight : 0
    fillMode: Image.PreserveAspectFit
    asynchronous: true
}
