import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// The settings window: General, Transcription, Notes and, in developer mode, Developer.
ApplicationWindow {
    id: window
    objectName: "settingsWindow"
    required property QtObject screens
    readonly property Theme theme: screens.theme
    readonly property GeneralSettings general: screens.generalSettings
    readonly property TranscriptionSettings transcription: screens.transcriptionSettings
    readonly property NotesSettings notes: screens.notesSettings
    readonly property DeveloperSettings developer: screens.developerSettings
    // The tab shown: "general", "transcription", "notes" or "developer".
    property string currentTab: "general"

    title: "lumra. Settings"
    width: 640
    height: 640
    minimumWidth: 560
    minimumHeight: 480
    color: theme.paper

    palette.window: theme.paper
    palette.windowText: theme.ink
    palette.base: theme.sheet
    palette.alternateBase: theme.paperDeep
    palette.text: theme.ink
    palette.button: theme.sheet
    palette.buttonText: theme.ink
    palette.highlight: theme.vermilion
    palette.highlightedText: "#FFFFFF"
    palette.light: theme.paperDeep
    palette.midlight: theme.line
    palette.mid: theme.line
    palette.dark: theme.muted
    palette.shadow: theme.line
    palette.placeholderText: theme.faint
    palette.toolTipBase: theme.sheet
    palette.toolTipText: theme.ink

    readonly property var tabs: {
        const list = [{ key: "general", title: "General", symbol: "gearshape" },
                      { key: "transcription", title: "Transcription", symbol: "waveform" },
                      { key: "notes", title: "Notes", symbol: "doc.text" }];
        if (developer.developerMode) list.push({ key: "developer", title: "Developer", symbol: "hammer" });
        return list;
    }

    // What is shown when the window opens: the saved key for OpenAI, and the Ollama models.
    function prepare() {
        notesTab.openAIAPIKey = notes.provider === "openAI" ? notes.openAIKeyValue() : "";
        notes.refreshOllama();
    }
    onVisibleChanged: {
        if (visible) {
            prepare();
            transcription.startWatchingDevices();
        } else {
            transcription.stopWatchingDevices();
            notesTab.openAIAPIKey = ""; // an unsaved key is forgotten
        }
    }
    onTabsChanged: if (!tabs.some(t => t.key === currentTab)) currentTab = "general"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            Layout.bottomMargin: 8
            spacing: 4
            Repeater {
                model: window.tabs
                delegate: Button {
                    id: tabButton
                    required property var modelData
                    objectName: "tab_" + modelData.key
                    readonly property bool current: window.currentTab === modelData.key
                    hoverEnabled: true
                    padding: 6
                    leftPadding: 12
                    rightPadding: 12
                    Accessible.name: modelData.title
                    onClicked: window.currentTab = modelData.key
                    contentItem: Column {
                        spacing: 3
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tabButton.modelData.symbol
                            tint: tabButton.current ? window.theme.vermilion : window.theme.muted
                            size: 18
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.modelData.title
                            color: tabButton.current ? window.theme.ink : window.theme.muted
                            font.pixelSize: 11
                            font.weight: tabButton.current ? Font.DemiBold : Font.Normal
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: tabButton.current ? window.theme.sheet : (tabButton.hovered ? window.theme.paperDeep : "transparent")
                        border.width: tabButton.current ? 1 : 0
                        border.color: window.theme.line
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: window.theme.line
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: ["general", "transcription", "notes", "developer"].indexOf(window.currentTab)
            SettingsGeneralTab {
                objectName: "generalTab"
                theme: window.theme
                settings: window.general
            }
            SettingsTranscriptionTab {
                objectName: "transcriptionTab"
                theme: window.theme
                settings: window.transcription
            }
            SettingsNotesTab {
                id: notesTab
                objectName: "notesTab"
                theme: window.theme
                settings: window.notes
            }
            Loader {
                objectName: "developerTab"
                active: window.developer.developerMode
                sourceComponent: SettingsDeveloperTab {
                    theme: window.theme
                    settings: window.developer
                }
            }
        }
    }
}
