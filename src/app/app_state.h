/*
 * Keeps the application's shared values in plain fields, with every setter going through assign(),
 * which compares, stores and then emits one signal without arguments. A listener therefore learns
 * that something changed but not what, and reads the getters again. The engine state is a separate
 * child object whose own signal is forwarded to the same changed(), so a screen needs a single
 * connection. The derived values are worked out from the fields at each call and are not stored.
 */
#pragma once

#include "app/recording_recovery.h"
#include "app/recording_state.h"
#include "audio/capture/audio_capture_check.h"
#include "notes/library/notes_library.h"
#include "notes/live/live_notes_presentation.h"
#include "notes/note_settings.h"
#include "transcript/transcript_turn.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kelvra {

// A declaration is enough for the pointer and reference used here; code that calls into
// transcription() includes that class's own header.
class TranscriptionState;

// The observable state every screen draws from. Written only on the main thread; each setter
// notifies observers only when the value changes.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);

    const RecordingState& state() const { return m_state; }
    void setState(const RecordingState& state) { assign(m_state, state); }

    // Stored as given, without a lower bound; the derived values read anything below 1 as no work
    // running.
    int backgroundProcessingCount() const { return m_backgroundProcessingCount; }
    void setBackgroundProcessingCount(int count) { assign(m_backgroundProcessingCount, count); }

    PostProcessingProvider postProcessingProvider() const { return m_postProcessingProvider; }
    void setPostProcessingProvider(PostProcessingProvider provider) { assign(m_postProcessingProvider, provider); }
    // Availability and its issue are independent fields. Changing both emits two signals, so a
    // directly connected listener runs in between and sees the new value of one beside the old
    // value of the other.
    bool postProcessingAvailable() const { return m_postProcessingAvailable; }
    void setPostProcessingAvailable(bool available) { assign(m_postProcessingAvailable, available); }
    const std::optional<QString>& postProcessingIssue() const { return m_postProcessingIssue; }
    void setPostProcessingIssue(const std::optional<QString>& issue) { assign(m_postProcessingIssue, issue); }

    // The engine, models, stages and loaded flags, kept by the model catalogue.
    TranscriptionState& transcription() const { return *m_transcription; }
    bool transcriptionReady() const;

    // The reference is to the field itself, so its content changes with the next set. Copy the
    // vector to keep a snapshot; Qt shares the data until one side is modified.
    const QVector<TranscriptTurn>& liveTranscriptTurns() const { return m_liveTranscriptTurns; }
    void setLiveTranscriptTurns(const QVector<TranscriptTurn>& turns) { assign(m_liveTranscriptTurns, turns); }

    const std::optional<LiveNotesPresentation>& liveNotesPresentation() const { return m_liveNotesPresentation; }
    void setLiveNotesPresentation(const std::optional<LiveNotesPresentation>& presentation) { assign(m_liveNotesPresentation, presentation); }

    const std::optional<QDateTime>& processingStartedAt() const { return m_processingStartedAt; }
    void setProcessingStartedAt(const std::optional<QDateTime>& time) { assign(m_processingStartedAt, time); }

    const QVector<NoteFile>& recentNotes() const { return m_recentNotes; }
    void setRecentNotes(const QVector<NoteFile>& notes) { assign(m_recentNotes, notes); }

    bool needsOnboarding() const { return m_needsOnboarding; }
    void setNeedsOnboarding(bool needs) { assign(m_needsOnboarding, needs); }

    const QStringList& ollamaModels() const { return m_ollamaModels; }
    void setOllamaModels(const QStringList& models) { assign(m_ollamaModels, models); }
    // Absent and 0.0 are different values, so going from no progress to a progress of zero also
    // notifies.
    const std::optional<double>& ollamaPullProgress() const { return m_ollamaPullProgress; }
    void setOllamaPullProgress(const std::optional<double>& progress) { assign(m_ollamaPullProgress, progress); }
    const std::optional<QString>& ollamaSetupMessage() const { return m_ollamaSetupMessage; }
    void setOllamaSetupMessage(const std::optional<QString>& message) { assign(m_ollamaSetupMessage, message); }

    bool permissionsReady() const { return m_permissionsReady; }
    void setPermissionsReady(bool ready) { assign(m_permissionsReady, ready); }
    // What the first-run steps' audio check found (absent: it has not run).
    const std::optional<AudioCaptureCheck>& audioCaptureCheck() const { return m_audioCaptureCheck; }
    void setAudioCaptureCheck(const std::optional<AudioCaptureCheck>& check) { assign(m_audioCaptureCheck, check); }
    const std::optional<QString>& googleSetupMessage() const { return m_googleSetupMessage; }
    void setGoogleSetupMessage(const std::optional<QString>& message) { assign(m_googleSetupMessage, message); }

    // Why the "Start at login" setting could not be put into effect (absent when it was).
    const std::optional<QString>& startAtLoginIssue() const { return m_startAtLoginIssue; }
    void setStartAtLoginIssue(const std::optional<QString>& issue) { assign(m_startAtLoginIssue, issue); }

    // Recordings interrupted before their notes were made, waiting for "Process" or "Discard".
    const QVector<UnfinishedRecording>& unfinishedRecordings() const { return m_unfinishedRecordings; }
    void setUnfinishedRecordings(const QVector<UnfinishedRecording>& recordings) { assign(m_unfinishedRecordings, recordings); }

    const std::optional<QString>& selectedNotePath() const { return m_selectedNotePath; }
    void setSelectedNotePath(const std::optional<QString>& path) { assign(m_selectedNotePath, path); }

    // Derived values.
    // The state's status line; at rest without the selected speech model, that it is missing.
    QString statusText() const;
    StatusColor statusColor() const { return m_state.color(); }
    // Either condition is enough: an idle state with one background job is busy, and so is a
    // recording with a count of 0.
    bool isBusyForUpdate() const { return m_state.isRecording() || m_backgroundProcessingCount > 0; }

Q_SIGNALS:
    // Any field changed (the model catalogue's state included).
    void changed();

private:
    // Both parameters deduce T, so a setter must pass exactly the field's type, and T needs == and
    // copy assignment. The signal follows the store, so a directly connected listener already
    // reads the new value, and it runs before the setter returns. Because an equal value ends
    // here, a listener that sets the same value again does not start a loop.
    template <typename T>
    void assign(T& field, const T& value)
    {
        if (!(field == value)) {
            field = value;
            Q_EMIT changed();
        }
    }

    RecordingState m_state;
    int m_backgroundProcessingCount = 0;
    PostProcessingProvider m_postProcessingProvider = PostProcessingProvider::offline;
    // Starts as true, so readers take the provider as usable until a check writes otherwise.
    bool m_postProcessingAvailable = true;
    std::optional<QString> m_postProcessingIssue;
    // Created in the constructor as a QObject child and not replaced afterwards, so the reference
    // from transcription() holds for this object's life and needs no delete.
    TranscriptionState* m_transcription;
    QVector<TranscriptTurn> m_liveTranscriptTurns;
    std::optional<LiveNotesPresentation> m_liveNotesPresentation;
    std::optional<QDateTime> m_processingStartedAt;
    QVector<NoteFile> m_recentNotes;
    bool m_needsOnboarding = false;
    QStringList m_ollamaModels;
    std::optional<double> m_ollamaPullProgress;
    std::optional<QString> m_ollamaSetupMessage;
    bool m_permissionsReady = false;
    std::optional<AudioCaptureCheck> m_audioCaptureCheck;
    std::optional<QString> m_googleSetupMessage;
    std::optional<QString> m_selectedNotePath;
    std::optional<QString> m_startAtLoginIssue;
    QVector<UnfinishedRecording> m_unfinishedRecordings;
};

} // namespace kelvra
