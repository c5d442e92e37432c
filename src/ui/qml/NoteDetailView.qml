import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One note: read as lightly formatted text or edited as Markdown, saved in place. A note that may
// only be read says why and cannot be edited; a save that finds the note changed on disk asks first.
ColumnLayout {
    id: detail
    required property QtObject theme
    required property QtObject document
    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "noteFileLabel"
            Layout.fillWidth: true
            Layout.minimumWidth: 60
            text: detail.document.fileLabel
            color: detail.theme.muted
            font.family: detail.theme.monoFamily
            font.pixelSize: 10
            font.weight: Font.Medium
            elide: Text.ElideMiddle
        }
        Text {
            objectName: "noteStatusMessage"
            visible: text !== ""
            text: detail.document.statusMessage
            color: detail.theme.muted
            font.pixelSize: 11
            elide: Text.ElideRight
            Layout.maximumWidth: 220
        }
        LumraButton {
            objectName: "saveButton"
            visible: detail.document.isEditing
            theme: detail.theme
            kind: "prominent"
            compact: true
            text: "Save"
            onClicked: detail.document.save()
        }
        // Reading and editing, as one two-state switch.
        Rectangle {
            implicitWidth: modes.implicitWidth + 4
            implicitHeight: 26
            radius: 6
            color: detail.theme.paperDeep
            border.width: 1
            border.color: detail.theme.line
            Row {
                id: modes
                anchors.centerIn: parent
                spacing: 2
                LumraButton {
                    objectName: "readModeButton"
                    theme: detail.theme
                    compact: true
                    symbol: "doc.richtext"
                    tint: detail.document.isEditing ? detail.theme.muted : detail.theme.vermilion
                    help: detail.document.isEditing ? "Switch to reading view" : "Edit the Markdown"
                    background: Rectangle { radius: 4; color: detail.document.isEditing ? "transparent" : detail.theme.sheet }
                    onClicked: detail.document.isEditing = false
                }
                LumraButton {
                    objectName: "editModeButton"
                    enabled: !detail.document.isReadOnly
                    theme: detail.theme
                    compact: true
                    symbol: "pencil"
                    tint: detail.document.isEditing ? detail.theme.vermilion : detail.theme.muted
                    help: detail.document.isEditing ? "Switch to reading view" : "Edit the Markdown"
                    background: Rectangle { radius: 4; color: detail.document.isEditing ? detail.theme.sheet : "transparent" }
                    onClicked: detail.document.isEditing = true
                }
            }
        }
        LumraButton {
            objectName: "openExternallyButton"
            theme: detail.theme
            compact: true
            symbol: "arrow.up.forward.app"
            tint: detail.theme.muted
            help: "Open in default editor"
            onClicked: detail.document.openInDefaultEditor()
        }
    }

    IssueBanner {
        objectName: "noteReadOnlyNotice"
        Layout.fillWidth: true
        theme: detail.theme
        issue: detail.document.readOnlyNotice
        textName: "noteReadOnlyText"
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: detail.theme.sheet
        radius: 8
        border.width: 1
        border.color: detail.theme.line

        ScrollView {
            id: editorScroll
            objectName: "editorScroll"
            anchors.fill: parent
            anchors.margins: 1
            visible: detail.document.isEditing
            TextArea {
                id: editor
                objectName: "noteEditor"
                text: detail.document.text
                readOnly: detail.document.isReadOnly
                onTextChanged: if (text !== detail.document.text) detail.document.text = text
                font.family: detail.theme.monoFamily
                font.pixelSize: 13
                color: detail.theme.ink
                selectionColor: Qt.rgba(detail.theme.vermilion.r, detail.theme.vermilion.g, detail.theme.vermilion.b, 0.3)
                wrapMode: TextArea.Wrap
                padding: 14
                background: null
            }
        }

        Flickable {
            id: reading
            objectName: "readingScroll"
            anchors.fill: parent
            anchors.margins: 1
            visible: !detail.document.isEditing
            clip: true
            contentWidth: width
            contentHeight: readingText.implicitHeight + 28
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: readingText
                objectName: "readingView"
                x: 18
                y: 14
                width: reading.width - 36
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                text: detail.document.readingHtml
                font.pixelSize: 14
                color: detail.theme.ink
                selectionColor: Qt.rgba(detail.theme.vermilion.r, detail.theme.vermilion.g, detail.theme.vermilion.b, 0.3)
                onLinkActivated: (link) => Qt.openUrlExternally(link)
                HoverHandler { cursorShape: readingText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor }
            }
        }
    }

    NoteConflictDialog {
        theme: detail.theme
        document: detail.document
    }
}
