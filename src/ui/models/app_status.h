#pragma once

#include "ui/models/theme.h"

#include <QColor>
#include <QObject>
#include <QTimer>

namespace kelvra {

class AppCoordinator;
class AppState;
class SettingsStore;

// The state both screens draw, from AppState and the settings, and the coordinator's operations
// they call. Asynchronous operations are started here and not awaited. Main thread only.
class AppStatus : public QObject {
    Q_OBJECT
    // "idle", "recording", "processing", "error" or "done".
    Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(QString windowLabel READ windowLabel NOTIFY changed)
    Q_PROPERTY(QColor windowColor READ windowColor NOTIFY changed)
    Q_PROPERTY(bool showsDismiss READ showsDismiss NOTIFY changed)
    Q_PROPERTY(bool showsStartButton READ showsStartButton NOTIFY changed)
    Q_PROPERTY(bool showsLiveTranscript READ showsLiveTranscript NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY clockChanged)
    Q_PROPERTY(QString processingElapsedText READ processingElapsedText NOTIFY clockChanged)
    Q_PROPERTY(QString providerChipText READ providerChipText NOTIFY changed)
    Q_PROPERTY(QString providerChipSymbol READ providerChipSymbol NOTIFY changed)
    Q_PROPERTY(bool showsGoogleDocsChip READ showsGoogleDocsChip NOTIFY changed)
    Q_PROPERTY(QString statusIssue READ statusIssue NOTIFY changed)
    Q_PROPERTY(bool offersLiveNotes READ offersLiveNotes NOTIFY changed)
    Q_PROPERTY(bool hasLiveNotes READ hasLiveNotes NOTIFY changed)
    Q_PROPERTY(QString liveNotesTitle READ liveNotesTitle NOTIFY changed)
    Q_PROPERTY(QString liveNotesStatus READ liveNotesStatus NOTIFY changed)
    Q_PROPERTY(QString liveNotesSymbol READ liveNotesSymbol NOTIFY changed)
    Q_PROPERTY(QColor liveNotesTint READ liveNotesTint NOTIFY changed)
    Q_PROPERTY(QString liveNotesHelp READ liveNotesHelp NOTIFY changed)
    Q_PROPERTY(bool liveNotesUpdating READ liveNotesUpdating NOTIFY changed)
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY changed)
    // Done: the Google Doc the note was exported to (empty: none), opened by openGoogleDoc().
    Q_PROPERTY(QString googleDocUrl READ googleDocUrl NOTIFY changed)
    // Recordings interrupted before their notes were made, offered for processing; empty: none.
    Q_PROPERTY(QString recoveryNotice READ recoveryNotice NOTIFY changed)
    // Without the selected speech model: what that means for recordings now; empty with the model.
    Q_PROPERTY(QString modelNotice READ modelNotice NOTIFY changed)
    // The model is missing and no download runs: the notice offers the download.
    Q_PROPERTY(bool offersModelDownload READ offersModelDownload NOTIFY changed)
    // A one-time message of the program to the user (such as a desktop without a tray); empty: none.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
public:
    AppStatus(AppCoordinator& coordinator, Theme& theme, QObject* parent = nullptr);

    QString stateName() const;
    bool isRecording() const;
    bool isProcessing() const;
    QString statusText() const;
    QColor statusColor() const;
    QString panelTitle() const;
    QString panelSubtitle() const;
    QString windowLabel() const;
    QColor windowColor() const;
    bool showsDismiss() const;
    bool showsStartButton() const;
    bool showsLiveTranscript() const;
    QString elapsedText() const;
    QString processingElapsedText() const;
    QString providerChipText() const;
    QString providerChipSymbol() const;
    bool showsGoogleDocsChip() const;
    QString statusIssue() const;
    bool offersLiveNotes() const;
    bool hasLiveNotes() const;
    QString liveNotesTitle() const;
    QString liveNotesStatus() const;
    QString liveNotesSymbol() const;
    QColor liveNotesTint() const;
    QString liveNotesHelp() const;
    bool liveNotesUpdating() const;
    bool needsOnboarding() const;
    QString googleDocUrl() const;
    QString recoveryNotice() const;
    QString modelNotice() const;
    bool offersModelDownload() const;
    const QString& notice() const { return m_notice; }
    void setNotice(const QString& notice);

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void discardRecording();
    Q_INVOKABLE void dismissStatus();
    Q_INVOKABLE void refreshRecentNotes();
    // Asks the main window to show this note (the panel's recent notes).
    Q_INVOKABLE void openNote(const QString& path);
    Q_INVOKABLE void openLiveNotes();
    Q_INVOKABLE void openGoogleDoc();
    Q_INVOKABLE void openNotesFolder();
    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void dismissNotice() { setNotice({}); }
    // The answers to the recovery notice.
    Q_INVOKABLE void processUnfinishedRecordings();
    Q_INVOKABLE void discardUnfinishedRecordings();

Q_SIGNALS:
    void changed();
    // Once a second while recording or processing.
    void clockChanged();
    void mainWindowRequested();
    void noticeChanged();

private:
    void updateClock();

    AppCoordinator& m_coordinator;
    AppState& m_state;
    SettingsStore& m_settings;
    Theme& m_theme;
    QTimer m_clock;
    QString m_notice;
};

} // namespace kelvra
