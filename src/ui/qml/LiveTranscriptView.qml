import QtQuick
import QtQuick.Controls.Basic

// The live transcript: its rows type their provisional text (the model decides what), and the
// view follows the newest line unless the user scrolled back (the follower decides when).
Item {
    id: view
    required property QtObject theme
    required property QtObject model
    required property QtObject follower
    property real maximumHeight: 164

    readonly property bool empty: model.count === 0

    implicitHeight: empty ? 72 : Math.max(78, Math.min(maximumHeight, list.contentHeight))
    clip: true

    Row {
        objectName: "listening"
        visible: view.empty
        anchors.centerIn: parent
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: "Listening for speech…"
        Spinner {
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            tint: view.theme.secondary
            animated: !view.theme.reduceMotion
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Listening for speech…"
            color: view.theme.secondary
            font.pixelSize: 13
        }
    }

    ListView {
        id: list
        objectName: "transcriptList"
        anchors.fill: parent
        visible: !view.empty
        model: view.model
        spacing: 7
        interactive: view.follower.allowsUserScrolling
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        cacheBuffer: 200
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOff }

        delegate: TextEdit {
            objectName: "transcriptRow"
            width: ListView.view.width
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            text: model.html
            font.pixelSize: 13
            selectionColor: Qt.rgba(view.theme.vermilion.r, view.theme.vermilion.g, view.theme.vermilion.b, 0.3)
            Accessible.role: Accessible.StaticText
            Accessible.name: model.accessibleText
        }

        function reportFrame() {
            const top = originY - contentY;
            view.follower.contentFrameChanged(top, top + contentHeight);
        }
        onContentYChanged: reportFrame()
        onContentHeightChanged: reportFrame()
        onHeightChanged: view.follower.viewportHeight = height
        Component.onCompleted: view.follower.viewportHeight = height
    }

    function followLatest() {
        if (view.follower.shouldScrollToLatest())
            Qt.callLater(view.scrollToLatest);
    }
    function scrollToLatest() {
        if (view.follower.shouldScrollToLatest() && !view.empty) {
            list.positionViewAtEnd();
        }
    }

    Connections {
        target: view.model
        function onRowsInserted() { view.followLatest(); }
        function onRowsRemoved() { view.followLatest(); }
        function onDataChanged() { view.followLatest(); }
        function onModelReset() { view.followLatest(); }
        function onRevealProgress() { view.followLatest(); }
    }

    NumberAnimation {
        id: toLatest
        target: list
        property: "contentY"
        duration: 250
        easing.type: Easing.OutCubic
    }

    Rectangle {
        id: latest
        objectName: "latestButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: latestRow.implicitWidth + 16
        height: 22
        radius: 11
        color: view.theme.paper
        border.width: 1
        border.color: view.theme.line
        opacity: view.follower.showsLatestButton ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: !view.theme.reduceMotion
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Latest"

        Row {
            id: latestRow
            anchors.centerIn: parent
            spacing: 4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.down"
                tint: view.theme.ink
                size: 11
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Latest"
                color: view.theme.ink
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                view.follower.resumeFollowing();
                toLatest.stop();
                toLatest.from = list.contentY;
                toLatest.to = Math.max(list.originY, list.originY + list.contentHeight - list.height);
                toLatest.start();
            }
        }
    }
}
