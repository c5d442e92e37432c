import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The main window: state and controls at full width, the scrollable live transcript and the notes.
Window {
    id: window
    objectName: "mainWindow"
    required property QtObject screens
    readonly property QtObject theme: screens.theme
    readonly property QtObject status: screens.status

    title: "lumra."
    width: 860
    height: 640
    minimumWidth: 720
    minimumHeight: 520
    color: theme.paper

    onVisibleChanged: if (visible) screens.browser.refreshNotes()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Wordmark { theme: window.theme }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 24
                color: window.theme.line
            }
            StatusDot { color: window.status.windowColor }
            Text {
                objectName: "windowLabel"
                text: window.status.windowLabel
                color: window.theme.ink
                font.family: window.theme.monoFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "statusText"
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                text: window.status.statusText
                color: window.theme.muted
                font.pixelSize: 11
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            LumraButton {
                objectName: "openGoogleDocButton"
                visible: window.status.googleDocUrl !== ""
                theme: window.theme
                kind: "bordered"
                compact: true
                symbol: "doc.richtext"
                text: "Open in Google Docs"
                textPixelSize: 11
                help: window.status.googleDocUrl
                onClicked: window.status.openGoogleDoc()
            }
            LumraButton {
                objectName: "dismissButton"
                visible: window.status.showsDismiss
                theme: window.theme
                compact: true
                symbol: "xmark.circle.fill"
                tint: window.theme.muted
                help: "Dismiss"
                onClicked: window.status.dismissStatus()
            }
            StatusChip {
                objectName: "providerChip"
                theme: window.theme
                text: window.status.providerChipText
                symbol: window.status.providerChipSymbol
                tint: window.theme.vermilion
            }
            StatusChip {
                objectName: "googleDocsChip"
                visible: window.status.showsGoogleDocsChip
                theme: window.theme
                text: "Google Docs"
                symbol: "doc.richtext"
                tint: window.theme.green
            }
            RecordingControls {
                screens: window.screens
                inPanel: false
                onDiscardRequested: discard.open()
            }
            LumraButton {
                objectName: "settingsButton"
                visible: window.screens.hasSettings
                theme: window.theme
                compact: true
                symbol: "gearshape"
                symbolSize: 15
                tint: window.theme.muted
                help: "Settings"
                onClicked: window.screens.showSettingsWindow()
            }
        }

        Rectangle {
            objectName: "noticeBanner"
            Layout.fillWidth: true
            visible: window.status.notice !== ""
            implicitHeight: noticeRow.implicitHeight + 16
            radius: 6
            color: window.theme.sheet
            border.width: 1
            border.color: window.theme.line
            RowLayout {
                id: noticeRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 8
                spacing: 8
                Text {
                    objectName: "noticeText"
                    Layout.fillWidth: true
                    text: window.status.notice
                    color: window.theme.ink
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                LumraButton {
                    theme: window.theme
                    compact: true
                    symbol: "xmark.circle.fill"
                    tint: window.theme.muted
                    help: "Dismiss"
                    onClicked: window.status.dismissNotice()
                }
            }
        }

        IssueBanner {
            objectName: "issueBanner"
            Layout.fillWidth: true
            theme: window.theme
            issue: window.status.statusIssue
        }

        ModelNotice {
            objectName: "modelNotice"
            Layout.fillWidth: true
            theme: window.theme
            status: window.status
            transcription: window.screens.transcriptionSettings
        }

        RecoveryBanner {
            objectName: "recoveryBanner"
            Layout.fillWidth: true
            theme: window.theme
            status: window.status
        }

        Item {
            id: transcriptSlot
            Layout.fillWidth: true
            readonly property bool shown: window.status.showsLiveTranscript
            property real slotHeight: shown ? transcriptCard.implicitHeight : 0
            Layout.preferredHeight: slotHeight
            visible: slotHeight > 0
            clip: true
            Behavior on slotHeight {
                enabled: !window.theme.reduceMotion
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }
            TranscriptCard {
                id: transcriptCard
                objectName: "transcriptCard"
                width: parent.width
                height: implicitHeight
                opacity: transcriptSlot.shown ? 1 : 0
                Behavior on opacity { enabled: !window.theme.reduceMotion; NumberAnimation { duration: 300 } }
                screens: window.screens
                follower: window.screens.windowFollower
                maximumHeight: 230
            }
        }

        NotesLibraryView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            screens: window.screens
        }
    }

    DiscardDialog {
        id: discard
        screens: window.screens
    }

    // The first-run steps, as a sheet that stays until set-up is finished.
    Loader {
        id: onboardingLoader
        active: window.screens.hasSettings
        readonly property bool shows: active && window.status.needsOnboarding
        sourceComponent: OnboardingSheet {
            screens: window.screens
        }
        function follow() {
            if (!item) return;
            if (shows && !item.opened) item.open();
            else if (!shows && item.opened) item.close();
        }
        onShowsChanged: follow()
        onLoaded: follow()
    }
}
