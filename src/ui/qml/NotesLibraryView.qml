import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The main window's library: the searchable note list and the selected note.
RowLayout {
    id: library
    required property QtObject screens
    readonly property QtObject theme: screens.theme
    readonly property QtObject browser: screens.browser
    spacing: 14

    ColumnLayout {
        Layout.preferredWidth: 260
        Layout.minimumWidth: 230
        Layout.maximumWidth: 340
        Layout.fillHeight: true
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 30
            radius: 6
            color: library.theme.sheet
            border.width: 1
            border.color: search.activeFocus ? Qt.rgba(library.theme.vermilion.r, library.theme.vermilion.g, library.theme.vermilion.b, 0.6) : library.theme.line
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                spacing: 4
                Symbol {
                    name: "magnifyingglass"
                    tint: library.theme.muted
                    size: 13
                }
                TextField {
                    id: search
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Search notes"
                    placeholderTextColor: library.theme.faint
                    text: library.browser.searchQuery
                    onTextEdited: library.browser.searchQuery = text
                    color: library.theme.ink
                    font.pixelSize: 13
                    background: null
                    leftPadding: 2
                    Accessible.name: "Search notes"
                }
                LumraButton {
                    objectName: "clearSearchButton"
                    visible: search.text !== ""
                    theme: library.theme
                    compact: true
                    symbol: "xmark.circle.fill"
                    tint: library.theme.faint
                    help: "Clear"
                    onClicked: library.browser.searchQuery = ""
                }
            }
        }

        // Recordings whose notes could not be made, first: transcribe them now, or drop them.
        Repeater {
            model: library.browser.waitingRecordings
            delegate: Rectangle {
                id: waiting
                objectName: "waitingRecordingRow"
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: waitingColumn.implicitHeight + 16
                radius: 6
                color: Qt.rgba(library.theme.orange.r, library.theme.orange.g, library.theme.orange.b, 0.10)
                border.width: 1
                border.color: Qt.rgba(library.theme.orange.r, library.theme.orange.g, library.theme.orange.b, 0.4)
                ColumnLayout {
                    id: waitingColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 8
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: waiting.modelData.title
                        color: library.theme.ink
                        font.family: library.theme.serifFamily
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "waitingRecordingState"
                        Layout.fillWidth: true
                        text: "Not transcribed \u2014 " + waiting.modelData.date
                        color: library.theme.orange
                        font.family: library.theme.monoFamily
                        font.pixelSize: 9
                    }
                    Text {
                        objectName: "waitingRecordingFailure"
                        Layout.fillWidth: true
                        text: waiting.modelData.failure
                        color: library.theme.muted
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 3
                        spacing: 6
                        Item { Layout.fillWidth: true }
                        LumraButton {
                            objectName: "discardWaitingButton"
                            theme: library.theme
                            compact: true
                            kind: "destructive"
                            text: "Discard"
                            onClicked: library.browser.discardRecording(waiting.modelData.name)
                        }
                        LumraButton {
                            objectName: "transcribeWaitingButton"
                            readonly property QtObject transcription: library.screens.transcriptionSettings
                            readonly property bool canDownload: transcription !== null && transcription.hasModels
                            visible: !library.browser.needsSpeechModel || canDownload
                            enabled: !library.browser.downloadingSpeechModel
                            theme: library.theme
                            compact: true
                            kind: "prominent"
                            text: !library.browser.needsSpeechModel ? "Transcribe now"
                                  : library.browser.downloadingSpeechModel ? "Downloading model\u2026" : "Download model"
                            onClicked: {
                                if (library.browser.needsSpeechModel) transcription.downloadModel();
                                else library.browser.transcribeRecording(waiting.modelData.name);
                            }
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: notes
                objectName: "noteList"
                anchors.fill: parent
                clip: true
                model: library.browser.results
                currentIndex: library.browser.selectedRow
                spacing: 2
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    objectName: "noteRow"
                    required property int index
                    required property string title
                    required property string path
                    required property string relativeDate
                    width: ListView.view.width
                    padding: 8
                    highlighted: ListView.isCurrentItem
                    hoverEnabled: true
                    Accessible.name: title
                    background: Rectangle {
                        radius: 6
                        color: row.highlighted ? library.theme.sheet : (row.hovered ? library.theme.paperDeep : "transparent")
                        border.width: row.highlighted ? 1 : 0
                        border.color: library.theme.line
                    }
                    contentItem: Column {
                        spacing: 3
                        Text {
                            width: parent.width
                            text: row.title
                            color: library.theme.ink
                            font.family: library.theme.serifFamily
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                        }
                        Text {
                            text: row.relativeDate
                            color: library.theme.muted
                            font.family: library.theme.monoFamily
                            font.pixelSize: 9
                        }
                    }
                    onClicked: library.browser.select(path)
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: noteMenu.popup()
                    }
                    Menu {
                        id: noteMenu
                        MenuItem {
                            text: "Open in default editor"
                            onTriggered: library.browser.openInDefaultEditor(row.path)
                        }
                        MenuItem {
                            text: "Show in file manager"
                            onTriggered: library.browser.showInFileManager(row.path)
                        }
                    }
                }
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 10
                visible: notes.count === 0
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: library.browser.emptyListSymbol
                    tint: library.theme.tertiary
                    size: 34
                }
                Text {
                    objectName: "emptyListText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: library.browser.emptyListText
                    color: library.theme.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            LumraButton {
                objectName: "libraryNotesFolderButton"
                theme: library.theme
                compact: true
                symbol: "folder"
                text: "Notes folder"
                textPixelSize: 11
                tint: library.theme.muted
                onClicked: library.screens.status.openNotesFolder()
            }
            Item { Layout.fillWidth: true }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumWidth: 380

        NoteDetailView {
            objectName: "noteDetail"
            anchors.fill: parent
            visible: library.browser.selectedPath !== ""
            theme: library.theme
            document: library.browser.document
        }

        Column {
            anchors.centerIn: parent
            spacing: 12
            visible: library.browser.selectedPath === ""
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "sparkles.rectangle.stack"
                tint: library.theme.tertiary
                size: 56
            }
            Text {
                objectName: "noSelectionText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: library.browser.noSelectionText
                color: library.theme.muted
                font.family: library.theme.serifFamily
                font.pixelSize: 16
            }
        }
    }
}
