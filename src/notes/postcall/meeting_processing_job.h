#pragma once

#include "base/recording_files.h"
#include "base/result.h"
#include "notes/note_settings.h"
#include "notes/postcall/text_generation_client_factory.h"
#include "transcript/transcript_segment.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

class AgentLiveNotesSession;
class TranscriptSpooler;

// What a job needs from the rest of the system, as replaceable functions; defaultJobServices()
// binds the real ones.
struct JobServices {
    using SegmentsCallback = std::function<QCoro::Task<>(QVector<TranscriptSegment>)>;
    using Progress = std::function<QCoro::Task<>(QString)>;

    // The whole file transcribed again in chunks; the callback sees the growing list.
    std::function<QCoro::Task<Result<QVector<TranscriptSegment>>>(std::shared_ptr<WhisperTranscribing> service, QString path,
                                                                  Speaker speaker, bool bilingual, SegmentsCallback onSegmentsUpdated)>
        transcribeFile;
    // One loudness level per segment, measured from the file.
    std::function<QCoro::Task<Result<QVector<float>>>(QVector<TranscriptSegment> segments, QString path)> rmsLevels;
    // Remote speakers labelled on the system file.
    std::function<QCoro::Task<Result<QVector<TranscriptSegment>>>(QVector<TranscriptSegment> segments, QString path, Progress progress)>
        diarize;
    // The recap back end for the job's settings.
    std::function<std::unique_ptr<TextGenerationClient>(const NoteSettings&)> makeTextClient;

    // Exports a finished note file as a new Google Doc and returns the document's address; the
    // second argument names the document when the note has no title of its own.
    using GoogleDocExport = std::function<QCoro::Task<Result<QUrl>>(QString notePath, QString fallbackTitle)>;
    // The export for the job's settings; empty when they do not ask for one or Google Docs cannot
    // be used (no account connected, no client id).
    std::function<GoogleDocExport(const NoteSettings&)> googleDocExport;
};

// After a recording stops: transcribes both files again, labels remote speakers, removes the
// microphone's echo of the system audio, has the spooler write the final raw transcript and raw note
// from one merge, writes the final note from that merge, and deletes or keeps the recordings (they are
// always kept when a step failed, so nothing is lost). Runs as a coroutine on the main thread; heavy
// work is done off it by the services. Reports only through its callbacks, and calls `finish`
// exactly once.
struct MeetingProcessingJob {
    QString sessionID;
    NoteSettings config; // the settings at the stop
    QString title;
    RecordingFiles files;
    int durationMinutes = 0;
    QVector<TranscriptSegment> initialMicSegments;
    QVector<TranscriptSegment> initialSystemSegments;
    std::shared_ptr<WhisperTranscribing> transcriptionService;
    // The recording's spooler; when absent (a recording found unfinished) one is made for its files.
    std::shared_ptr<TranscriptSpooler> spooler;
    // Present when live notes ran during the recording: the note is finished from it, and no
    // Google Docs export is made (the session keeps its own document).
    std::shared_ptr<AgentLiveNotesSession> liveNotesSession;
    JobServices services;
    // Set when the recording's files could not be written to the end (a full disk): the note is
    // still made from what they hold and from the live transcript, and the files are kept.
    std::optional<Error> captureFailure;

    std::function<QCoro::Task<>(QString status)> setStatus;
    std::function<QCoro::Task<>(std::optional<QVector<TranscriptSegment>> mic, std::optional<QVector<TranscriptSegment>> system)> updatePreview;
    std::function<QCoro::Task<>(QString url)> presentGoogleDoc;
    std::function<void(Result<QString> noteOrFailure)> finish;

    QCoro::Task<> run();

private:
    // One channel's corrected pass over its file: the file's segments (with the live ones of an end
    // the file lost), the live segments when the pass failed but something was heard live (the step
    // is then listed in `failedSteps`), or the failure that ends the job.
    QCoro::Task<Result<QVector<TranscriptSegment>>> correctedChannel(Speaker speaker, QStringList& failedSteps);
};

} // namespace kelvra
