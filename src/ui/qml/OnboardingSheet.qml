import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Kelvra.Ui.Models

// The first-run sheet over the main window: five steps from what lumra. does to a summary. It
// cannot be dismissed; finishing set-up (the coordinator's) hides it.
Popup {
    id: sheet
    objectName: "onboardingSheet"
    required property QtObject screens
    readonly property Theme theme: screens.theme
    readonly property NotesSettings notes: screens.notesSettings
    readonly property TranscriptionSettings transcription: screens.transcriptionSettings
    readonly property AudioPermissions permissions: screens.audioPermissions
    readonly property OnboardingFlow flow: screens.onboarding
    property string apiKey: ""

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(720, T.Overlay.overlay ? T.Overlay.overlay.width - 24 : 720)
    height: Math.min(600, T.Overlay.overlay ? T.Overlay.overlay.height - 24 : 600)
    padding: 0

    palette.window: theme.paper
    palette.windowText: theme.ink
    palette.base: theme.sheet
    palette.text: theme.ink
    palette.button: theme.sheet
    palette.buttonText: theme.ink
    palette.highlight: theme.vermilion
    palette.highlightedText: "#FFFFFF"
    palette.mid: theme.line
    palette.dark: theme.muted
    palette.placeholderText: theme.faint

    function prepare() {
        apiKey = notes.provider === "openAI" ? notes.openAIKeyValue() : "";
        notes.refreshOllama();
    }
    onOpened: {
        flow.restart();
        prepare();
        transcription.startWatchingDevices();
    }
    onClosed: transcription.stopWatchingDevices()

    background: Rectangle {
        radius: 12
        color: sheet.theme.paper
        border.width: 1
        border.color: sheet.theme.line
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Header: the wordmark and the row of steps.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 14
            Wordmark { theme: sheet.theme }
            Row {
                id: stepRow
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Repeater {
                    model: sheet.flow.steps
                    delegate: Row {
                        id: stepItem
                        required property int index
                        required property string modelData
                        readonly property bool reached: index <= sheet.flow.step
                        spacing: 6
                        Rectangle {
                            visible: stepItem.index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 1
                            color: stepItem.reached ? sheet.theme.vermilion : sheet.theme.line
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 25
                            height: 25
                            radius: 12.5
                            color: stepItem.reached ? sheet.theme.vermilion : "transparent"
                            border.width: 1
                            border.color: stepItem.reached ? sheet.theme.vermilion : sheet.theme.faint
                            Text {
                                anchors.centerIn: parent
                                text: stepItem.index + 1
                                color: stepItem.reached ? "#FFFFFF" : sheet.theme.muted
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: stepItem.modelData
                            color: stepItem.reached ? sheet.theme.ink : sheet.theme.muted
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: sheet.theme.line }

        // The step's content.
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: stepStack.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }
            StackLayout {
                id: stepStack
                x: 40
                y: 20
                width: parent.width - 80
                currentIndex: sheet.flow.step
                OnboardingWelcomeStep { theme: sheet.theme }
                OnboardingNotesStep {
                    theme: sheet.theme
                    notes: sheet.notes
                    apiKey: sheet.apiKey
                    onApiKeyEdited: function(text) { sheet.apiKey = text }
                }
                OnboardingPermissionsStep {
                    theme: sheet.theme
                    permissions: sheet.permissions
                }
                OnboardingAudioStep {
                    theme: sheet.theme
                    transcription: sheet.transcription
                    permissions: sheet.permissions
                }
                OnboardingFinishStep {
                    theme: sheet.theme
                    notes: sheet.notes
                    transcription: sheet.transcription
                    flow: sheet.flow
                }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: sheet.theme.line }
        // Footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 8
            LumraButton {
                objectName: "onboardingBack"
                theme: sheet.theme
                kind: "bordered"
                text: "Back"
                enabled: sheet.flow.canGoBack && !sheet.flow.requesting
                onClicked: sheet.flow.back()
            }
            Item { Layout.fillWidth: true }
            Spinner {
                visible: sheet.flow.requesting
                tint: sheet.theme.muted
                animated: !sheet.theme.reduceMotion
            }
            LumraButton {
                objectName: "onboardingForward"
                theme: sheet.theme
                kind: "prominent"
                text: sheet.flow.forwardLabel
                enabled: !sheet.flow.requesting && !sheet.permissions.checking
                onClicked: sheet.flow.forward()
            }
        }
    }
}
