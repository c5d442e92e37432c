/*
 * Carries one stopped recording from its two WAV files to a finished note. run works in a fixed
 * order: corrected transcription of each channel, speaker labels, echo removal, one merge, the
 * note, an optional Google Doc, then the fate of the recordings. Each stage feeds the next through
 * the local lists mic and system, while failedSteps gathers the names of stages that failed but
 * could be worked around. A failure without a substitute goes through the fail lambda and ends the
 * job early, before the code that deletes recordings.
 */
#include "notes/postcall/meeting_processing_job.h"

#include "audio/wav_file.h"
#include "base/logger.h"
#include "notes/kelvra_error.h"
#include "notes/live/agent_live_notes_session.h"
#include "notes/markdown_exporter.h"
#include "notes/meeting_note.h"
#include "notes/postcall/live_segments_past_recording.h"
#include "notes/postcall/post_call_pipeline.h"
#include "notes/spooler/transcript_spooler.h"
#include "transcript/merged_transcript.h"
#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"
#include "transcription/speech_model_error.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

void log(const QString& message) { KelvraLogger::log(QStringLiteral("processing"), message); }
void logDiarization(const QString& message) { KelvraLogger::log(QStringLiteral("diarization"), message); }
QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// The corrected segments, with the live ones of whatever end of the recording its file lost.
QVector<TranscriptSegment> keepingLiveEnd(const QVector<TranscriptSegment>& corrected, const QVector<TranscriptSegment>& live, const QString& path)
{
    // Without a readable duration there is no way to tell which live segments lie past the file's
    // end, so the corrected list stands alone.
    const Result<double> recorded = WAVFile::duration(path);
    if (!recorded) {
        return corrected;
    }
    QVector<TranscriptSegment> kept = withLiveSegmentsPastRecording(corrected, live, *recorded);
    if (kept != corrected) {
        log(QStringLiteral("Kept live segments past the end of the recording path=%1 recordedSeconds=%2 segments=%3")
                .arg(fileName(path), QString::number(*recorded, 'f', 1))
                .arg(kept.size()));
    }
    return kept;
}

} // namespace

// failedSteps is a reference held across suspensions, so the caller's list must outlive this task;
// run meets that by awaiting the task at once with a list in its own frame.
QCoro::Task<Result<QVector<TranscriptSegment>>> MeetingProcessingJob::correctedChannel(Speaker speaker, QStringList& failedSteps)
{
    const bool mic = speaker == Speaker::you;
    const QString channel = mic ? QStringLiteral("mic") : QStringLiteral("system");
    const QString step = mic ? QStringLiteral("Microphone transcription") : QStringLiteral("System audio transcription");
    const QString path = mic ? files.micWav() : files.systemWav();
    // A reference into the job, not a copy: the live list must stay unchanged until the pass is
    // over, because it is still needed for the tail or as the substitute.
    const QVector<TranscriptSegment>& live = mic ? initialMicSegments : initialSystemSegments;
    const bool bilingual = config.transcriptionEngine == TranscriptionEngine::whisper;

    // The callback is a named local: g++ 12 mishandles lambdas written inside co_await expressions.
    const JobServices::SegmentsCallback onSegments = [this, mic](QVector<TranscriptSegment> list) -> QCoro::Task<> {
        // The preview comes first because it copies the list, while the spooler call after it
        // moves the list away. The channel not being transcribed is passed as nullopt, as opposed
        // to an empty list.
        if (mic) {
            co_await updatePreview(list, std::nullopt);
            co_await spooler->replaceMicSegments(std::move(list), durationMinutes);
        } else {
            co_await updatePreview(std::nullopt, list);
            co_await spooler->replaceSystemSegments(std::move(list), durationMinutes);
        }
    };

    log(QStringLiteral("Starting corrected %1 WAV transcription path=%2").arg(channel, fileName(path)));
    Result<QVector<TranscriptSegment>> corrected = co_await services.transcribeFile(transcriptionService, path, speaker, bilingual, onSegments);
    if (corrected) {
        log(QStringLiteral("Corrected %1 WAV transcription finished segments=%2").arg(channel).arg(corrected->size()));
        // Live segments can still be added after a successful pass, since success only means that
        // the file was read as far as it goes.
        co_return keepingLiveEnd(corrected.value(), live, path);
    }
    if (!live.isEmpty()) {
        failedSteps.append(step);
        log(QStringLiteral("Corrected %1 pass failed; keeping live transcript error=%2").arg(channel, corrected.error().description()));
        co_return live;
    }
    co_return KelvraError::pipelineFailed(step, corrected.error());
}

// The coroutine reads the job's members after every suspension and holds only a pointer to the
// job, so the job object must stay alive until the task has finished.
QCoro::Task<> MeetingProcessingJob::run()
{
    // This reports the failure but cannot leave run, so each use is followed by co_return; going
    // on would call finish a second time.
    auto fail = [this](const Error& error) {
        log(QStringLiteral("Processing failed error=") + error.description());
        finish(error);
    };

    if (!spooler) {
        spooler = std::make_shared<TranscriptSpooler>(title, files.startTime, TranscriptSpooler::Options{files});
    }
    // Steps that failed: the recordings are kept whenever there is one.
    QStringList failedSteps;
    if (captureFailure) {
        failedSteps.append(QStringLiteral("Recording"));
    }
    co_await setStatus(QStringLiteral("Transcribing audio..."));
    log(QStringLiteral("Background transcription started micURL=%1 systemURL=%2").arg(fileName(files.micWav()), fileName(files.systemWav())));

    // Both channels start from the live segments, so while the microphone pass replaces its list
    // step by step the spooler already has something for the system channel.
    co_await spooler->replaceMicSegments(initialMicSegments, durationMinutes);
    co_await spooler->replaceSystemSegments(initialSystemSegments, durationMinutes);

    QVector<TranscriptSegment> mic;
    QVector<TranscriptSegment> system;
    if (transcriptionService) {
        // The channels run one after the other, microphone first. If its pass fails with nothing
        // heard live, the system file is not transcribed at all.
        for (const Speaker speaker : {Speaker::you, Speaker::other}) {
            Result<QVector<TranscriptSegment>> corrected = co_await correctedChannel(speaker, failedSteps);
            if (!corrected) {
                fail(corrected.error());
                co_return;
            }
            (speaker == Speaker::you ? mic : system) = std::move(corrected).value();
        }
    } else if (!initialMicSegments.isEmpty() && !initialSystemSegments.isEmpty()) {
        // Without a transcription service the live lists are used as they are, but only when both
        // hold something: 40 microphone segments and no system segments end in the "not loaded"
        // error below.
        mic = initialMicSegments;
        system = initialSystemSegments;
    } else {
        const auto notLoaded = config.transcriptionEngine == TranscriptionEngine::whisper ? SpeechModelError::Kind::whisperModelNotLoaded
                                                                                        : SpeechModelError::Kind::parakeetModelNotLoaded;
        fail(KelvraError::pipelineFailed(QStringLiteral("Transcription engine"), SpeechModelError(notLoaded)));
        co_return;
    }

    if (config.anonymousSpeakerAttributionEnabled && !system.isEmpty()) {
        auto labelled = co_await services.diarize(system, files.systemWav(), setStatus);
        if (labelled) {
            const auto labelledCount = std::count_if(labelled->cbegin(), labelled->cend(), [](const TranscriptSegment& s) { return s.speakerLabel.has_value(); });
            logDiarization(QStringLiteral("Applied anonymous speaker labels labeledSegments=%1 totalSystemSegments=%2").arg(labelledCount).arg(labelled->size()));
            // Assigned only on success, so after a failed labelling the list still holds the
            // segments it had before.
            system = labelled.value();
        } else {
            failedSteps.append(QStringLiteral("Speaker labelling"));
            logDiarization(QStringLiteral("Anonymous speaker attribution failed; keeping generic Other labels error=") + labelled.error().description());
        }
    }

    // Echo: levels of both recordings over each microphone segment's span, when they can be read.
    std::optional<Error> levelFailure;
    QVector<float> micLevels;
    QVector<float> systemLevels;
    {
        // Both measurements take the microphone segments, once against each file, so entry i of
        // either level list belongs to mic[i] and the two can be compared over the same span.
        // Measuring the system file over the system segments would break that pairing.
        auto micMeasured = co_await services.rmsLevels(mic, files.micWav());
        if (micMeasured) {
            micLevels = micMeasured.value();
            auto systemMeasured = co_await services.rmsLevels(mic, files.systemWav());
            if (systemMeasured) {
                systemLevels = systemMeasured.value();
            } else {
                levelFailure = systemMeasured.error();
            }
        } else {
            levelFailure = micMeasured.error();
        }
    }
    // One failed measurement is enough to give up on levels for both files, because a comparison
    // needs the pair. The step then counts as failed even though echo is still removed by matching
    // text.
    if (levelFailure) {
        failedSteps.append(QStringLiteral("Echo levels"));
        log(QStringLiteral("Audio-backed echo suppression unavailable; using transcript matching error=") + levelFailure->description());
    }
    // The lists are captured by value because the work runs on a pool thread. mic also has to
    // survive here, as its size is compared with the filtered list further down.
    auto suppression = QtConcurrent::run([mic, system, micLevels, systemLevels, useLevels = !levelFailure] {
        return useLevels ? TranscriptMerger::suppressingEcho(mic, system, micLevels, systemLevels)
                         : TranscriptMerger::suppressingEcho(mic, system);
    });
    const QVector<TranscriptSegment> filtered = co_await suppression;

    co_await updatePreview(filtered, system);
    // The one merge of the recording: the spooler writes it as the raw transcript and raw note, and
    // the note is made from it.
    TranscriptSpooler::FinalWrite final = co_await spooler->persistFinal(filtered, system, durationMinutes);
    // Only the transcript is moved out; final.written is a separate member and is still read
    // below.
    const MergedTranscript merged = std::move(final.transcript);
    // With 50 microphone segments before echo removal and 44 after it, the log shows 6 suppressed.
    log(QStringLiteral("Merged transcript segments=%1 echoSuppressedMicSegments=%2").arg(merged.segments.size()).arg(mic.size() - filtered.size()));
    if (final.written) {
        log(QStringLiteral("Raw markdown note saved title=") + title);
    } else {
        // Not fatal: the merged transcript is in memory, so the note can be made without the raw
        // files.
        failedSteps.append(QStringLiteral("Raw transcript"));
        log(QStringLiteral("Raw markdown note save failed error=") + final.written.error().description());
    }

    co_await setStatus(QStringLiteral("Generating notes\u2026"));
    std::optional<QString> notePath;
    if (liveNotesSession) {
        // The note that was kept during the meeting is finished from the final transcript.
        log(QStringLiteral("Building notes via experimental agent session"));
        // This own shared pointer keeps the session alive while finalize is suspended, even if the
        // member is reset meanwhile.
        const std::shared_ptr<AgentLiveNotesSession> session = liveNotesSession;
        notePath = co_await session->finalize(TranscriptTurnBuilder::build(merged.segments));
    } else {
        log(QStringLiteral("Building notes via provider-neutral pipeline provider=") + rawValue(config.postProcessingProvider));
        PostCallPipeline pipeline(config, services.makeTextClient ? services.makeTextClient(config) : makeTextGenerationClient(config));
        notePath = co_await pipeline.process(merged, title, files, durationMinutes, setStatus);
    }
    // Either route can end without a path. A plain note with the whole transcript is then saved,
    // and only if that fails too does the job fail.
    if (!notePath) {
        failedSteps.append(QStringLiteral("Note export"));
        MeetingNote note;
        note.title = title;
        note.date = files.startTime;
        note.durationMinutes = durationMinutes;
        note.transcript = merged.segments;
        note.transcriptText = merged.markdown;
        auto fallback = MarkdownExporter::save(note, files.note());
        if (!fallback) {
            fail(KelvraError::pipelineFailed(QStringLiteral("Note export"), fallback.error()));
            co_return;
        }
        notePath = fallback.value();
    }

    // An optional step: a failed export keeps the local note and says why in the log. Live notes
    // keep their own document.
    if (!liveNotesSession && config.createGoogleDoc && services.googleDocExport) {
        // An empty function means that no export applies; it is skipped without counting as a
        // failed step, unlike an export that was tried and failed.
        if (const JobServices::GoogleDocExport exportNote = services.googleDocExport(config)) {
            const Result<QUrl> document = co_await exportNote(*notePath, files.baseName);
            if (document) {
                log(QStringLiteral("Exported note to Google Docs: ") + document->toString());
                co_await presentGoogleDoc(document->toString());
            } else {
                failedSteps.append(QStringLiteral("Google Docs export"));
                log(QStringLiteral("Optional Google Docs export failed error=") + document.error().description());
            }
        }
    }

    failedSteps.removeDuplicates();
    // A failed step outranks deleteRecordingsAfterProcessing: with the setting on and only "Echo
    // levels" in the list, both files stay.
    if (!failedSteps.isEmpty()) {
        log(QStringLiteral("Retained WAV recordings because a step failed steps=%1 mic=%2 system=%3")
                .arg(failedSteps.join(QLatin1Char(',')), fileName(files.micWav()), fileName(files.systemWav())));
    } else if (config.deleteRecordingsAfterProcessing) {
        QFile::remove(files.micWav());
        QFile::remove(files.systemWav());
        log(QStringLiteral("Deleted WAV recordings after successful processing"));
    } else {
        log(QStringLiteral("Retained WAV recordings for %1 days mic=%2 system=%3")
                .arg(QString::number(config.recordingRetentionDays), fileName(files.micWav()), fileName(files.systemWav())));
    }
    log(QStringLiteral("Notes ready output=") + fileName(*notePath));
    // Called last, so by the time the receiver gets the path the recordings have already been
    // dealt with.
    finish(*notePath);
}

} // namespace kelvra
