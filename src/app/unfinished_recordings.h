#pragma once

#include "app/app_state.h"
#include "app/recording_marker.h"
#include "app/settings_store.h"
#include "base/recording_files.h"
#include "base/result.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVector>

#include <functional>
#include <memory>

namespace kelvra {

// A recording whose WAV files were kept, ready for the usual post-call job: its files, title and
// marker, what was heard of it live (the spooled transcript), and its length.
struct KeptRecording {
    RecordingFiles files;
    QString title;
    std::shared_ptr<RecordingMarker> marker;
    QVector<TranscriptSegment> liveMicSegments;
    QVector<TranscriptSegment> liveSystemSegments;
    int durationMinutes = 0;
};

// The recordings without their notes: interrupted ones, and those whose post-call job failed (no
// speech model, an engine error, a full disk). Found in the storage folder at start and after a
// failed job (into AppState::unfinishedRecordings), then made into notes or discarded as the user
// decides. The coordinator owns it and runs the post-call jobs for it. Main thread only.
class UnfinishedRecordings : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Runs the usual post-call job on a kept recording; its note or failure.
        std::function<QCoro::Task<Result<QString>>(KeptRecording)> process;
        // Moves a recording's two WAV files to the Trash (removes them where there is none).
        std::function<void(const QString& micPath, const QString& systemPath)> trash;
    };

    // Which of them an operation takes: true for those it takes.
    using Selection = std::function<bool(const UnfinishedRecording&)>;
    static bool all(const UnfinishedRecording&) { return true; }
    static bool interrupted(const UnfinishedRecording& recording) { return !recording.failure; }
    // The one whose base name or WAV time stamp is `name`.
    static Selection named(const QString& name);

    UnfinishedRecordings(AppState& state, SettingsStore& settings, Hooks hooks, QObject* parent = nullptr);

    // Looks for them and puts them into AppState::unfinishedRecordings.
    void find();
    // Makes the notes of the selected ones, one after the other: headers repaired, the spooled raw
    // transcript as the live transcript, then the usual post-call job. Returns each one's note or
    // failure; those that fail again wait on (find() lists them again).
    QCoro::Task<QVector<Result<QString>>> process(Selection which = all);
    // Drops the selected ones: their WAV files go to the Trash, their spooled files and markers are
    // removed.
    void discard(const Selection& which = all);

private:
    // The selected ones, taken off AppState::unfinishedRecordings.
    QVector<UnfinishedRecording> takeSelected(const Selection& which);
    // Claims a base name for a recording found only by its WAV files, and reads what was spooled.
    Result<KeptRecording> prepare(const UnfinishedRecording& recording, std::shared_ptr<RecordingMarker> marker);

    AppState& m_state;
    SettingsStore& m_settings;
    Hooks m_hooks;
};

} // namespace kelvra
