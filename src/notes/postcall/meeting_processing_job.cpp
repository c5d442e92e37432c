#include "notes/postcall/meeting_processing_job.h"

#include "audio/wav_file.h"
#include "base/file_system_error.h"
#include "base/logger.h"
#include "notes/kelvra_error.h"
#include "notes/live/agent_live_notes_session.h"
#include "notes/markdown_exporter.h"
#include "notes/meeting_note.h"
#include "notes/postcall/live_segments_past_recording.h"
#include "notes/postcall/post_call_pipeline.h"
#include "notes/spooler/transcript_spooler.h"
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

QCoro::Task<> MeetingProcessingJob::run()
{
    auto fail = [this](const Error& error) {
        log(QStringLiteral("Processing failed error=") + error.description());
        finish(error);
    };

    if (!micPath || !systemPath) {
        const QString missing = micPath ? QStringLiteral("system recording") : QStringLiteral("microphone recording");
        fail(KelvraError::pipelineFailed(QStringLiteral("Processing setup"),
                                         FileSystemError(FileSystemError::Kind::read, missing, QStringLiteral("the file does not exist"))));
        co_return;
    }
    // Steps that failed: the recordings are kept whenever there is one.
    QStringList failedSteps;
    if (captureFailure) {
        failedSteps.append(QStringLiteral("Recording"));
    }
    co_await setStatus(QStringLiteral("Transcribing audio..."));
    log(QStringLiteral("Background transcription started micURL=%1 systemURL=%2").arg(fileName(*micPath), fileName(*systemPath)));

    if (spooler) {
        co_await spooler->replaceMicSegments(initialMicSegments, durationMinutes);
        co_await spooler->replaceSystemSegments(initialSystemSegments, durationMinutes);
    }

    QVector<TranscriptSegment> mic;
    QVector<TranscriptSegment> system;
    if (transcriptionService) {
        const bool bilingual = config.transcriptionEngine == TranscriptionEngine::whisper;

        // The callbacks are named locals: g++ 12 mishandles lambdas written inside co_await expressions.
        const JobServices::SegmentsCallback onMicSegments = [this](QVector<TranscriptSegment> list) -> QCoro::Task<> {
            co_await updatePreview(list, std::nullopt);
            if (spooler) co_await spooler->replaceMicSegments(list, durationMinutes);
        };
        const JobServices::SegmentsCallback onSystemSegments = [this](QVector<TranscriptSegment> list) -> QCoro::Task<> {
            co_await updatePreview(std::nullopt, list);
            if (spooler) co_await spooler->replaceSystemSegments(list, durationMinutes);
        };

        log(QStringLiteral("Starting corrected mic WAV transcription path=") + fileName(*micPath));
        auto micResult = co_await services.transcribeFile(transcriptionService, *micPath, Speaker::you, bilingual, onMicSegments);
        if (micResult) {
            log(QStringLiteral("Corrected mic WAV transcription finished segments=%1").arg(micResult->size()));
            mic = keepingLiveEnd(micResult.value(), initialMicSegments, *micPath);
        } else if (!initialMicSegments.isEmpty()) {
            failedSteps.append(QStringLiteral("Microphone transcription"));
            log(QStringLiteral("Corrected mic pass failed; keeping live transcript error=") + micResult.error().description());
            mic = initialMicSegments;
        } else {
            fail(KelvraError::pipelineFailed(QStringLiteral("Microphone transcription"), micResult.error()));
            co_return;
        }

        log(QStringLiteral("Starting corrected system WAV transcription path=") + fileName(*systemPath));
        auto systemResult = co_await services.transcribeFile(transcriptionService, *systemPath, Speaker::other, bilingual, onSystemSegments);
        if (systemResult) {
            log(QStringLiteral("Corrected system WAV transcription finished segments=%1").arg(systemResult->size()));
            system = keepingLiveEnd(systemResult.value(), initialSystemSegments, *systemPath);
        } else if (!initialSystemSegments.isEmpty()) {
            failedSteps.append(QStringLiteral("System audio transcription"));
            log(QStringLiteral("Corrected system pass failed; keeping live transcript error=") + systemResult.error().description());
            system = initialSystemSegments;
        } else {
            fail(KelvraError::pipelineFailed(QStringLiteral("System audio transcription"), systemResult.error()));
            co_return;
        }
    } else if (!initialMicSegments.isEmpty() && !initialSystemSegments.isEmpty()) {
        mic = initialMicSegments;
        system = initialSystemSegments;
    } else {
        const auto notLoaded = config.transcriptionEngine == TranscriptionEngine::whisper ? SpeechModelError::Kind::whisperModelNotLoaded
                                                                                        : SpeechModelError::Kind::parakeetModelNotLoaded;
        fail(KelvraError::pipelineFailed(QStringLiteral("Transcription engine"), SpeechModelError(notLoaded)));
        co_return;
    }

    if (config.anonymousSpeakerAttributionEnabled && !system.isEmpty()) {
        auto labelled = co_await services.diarize(system, *systemPath, setStatus);
        if (labelled) {
            const auto labelledCount = std::count_if(labelled->cbegin(), labelled->cend(), [](const TranscriptSegment& s) { return s.speakerLabel.has_value(); });
            logDiarization(QStringLiteral("Applied anonymous speaker labels labeledSegments=%1 totalSystemSegments=%2").arg(labelledCount).arg(labelled->size()));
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
        auto micMeasured = co_await services.rmsLevels(mic, *micPath);
        if (micMeasured) {
            micLevels = micMeasured.value();
            auto systemMeasured = co_await services.rmsLevels(mic, *systemPath);
            if (systemMeasured) {
                systemLevels = systemMeasured.value();
            } else {
                levelFailure = systemMeasured.error();
            }
        } else {
            levelFailure = micMeasured.error();
        }
    }
    if (levelFailure) {
        failedSteps.append(QStringLiteral("Echo levels"));
        log(QStringLiteral("Audio-backed echo suppression unavailable; using transcript matching error=") + levelFailure->description());
    }
    auto suppression = QtConcurrent::run([mic, system, micLevels, systemLevels, useLevels = !levelFailure] {
        return useLevels ? TranscriptMerger::suppressingEcho(mic, system, micLevels, systemLevels)
                         : TranscriptMerger::suppressingEcho(mic, system);
    });
    const QVector<TranscriptSegment> filtered = co_await suppression;

    co_await updatePreview(filtered, system);
    if (spooler) {
        co_await spooler->replaceMicSegments(filtered, durationMinutes);
        co_await spooler->replaceSystemSegments(system, durationMinutes);
        const Status<> persisted = co_await spooler->persist();
        if (!persisted) {
            failedSteps.append(QStringLiteral("Raw transcript"));
        }
    }

    auto merging = QtConcurrent::run([filtered, system] { return TranscriptMerger::mergedTranscript(filtered, system); });
    const QVector<TranscriptSegment> merged = co_await merging;
    log(QStringLiteral("Merged transcript segments=%1 echoSuppressedMicSegments=%2").arg(merged.size()).arg(mic.size() - filtered.size()));

    MeetingNote rawNote;
    rawNote.title = title;
    rawNote.date = startTime;
    rawNote.durationMinutes = durationMinutes;
    rawNote.transcript = merged;
    const Result<QString> rawSaved = MarkdownExporter::save(rawNote, QStringLiteral("-raw"), artifactBaseName);
    if (rawSaved) {
        log(QStringLiteral("Raw markdown note saved title=") + title);
    } else {
        failedSteps.append(QStringLiteral("Raw note"));
        log(QStringLiteral("Raw markdown note save failed error=") + rawSaved.error().description());
    }

    co_await setStatus(QStringLiteral("Generating notes\u2026"));
    std::optional<QString> notePath;
    if (liveNotesSession) {
        // The note that was kept during the meeting is finished from the final transcript.
        log(QStringLiteral("Building notes via experimental agent session"));
        const std::shared_ptr<AgentLiveNotesSession> session = liveNotesSession;
        notePath = co_await session->finalize(TranscriptTurnBuilder::build(merged));
    } else {
        log(QStringLiteral("Building notes via provider-neutral pipeline provider=") + rawValue(config.postProcessingProvider));
        PostCallPipeline pipeline(config, services.makeTextClient ? services.makeTextClient(config) : makeTextGenerationClient(config));
        notePath = co_await pipeline.process(filtered, system, title, startTime, artifactBaseName, durationMinutes, setStatus);
        if (pipeline.rawTranscriptFailure()) {
            failedSteps.append(QStringLiteral("Raw transcript"));
        }
    }
    if (!notePath) {
        failedSteps.append(QStringLiteral("Note export"));
        auto fallback = MarkdownExporter::save(rawNote, QString(), artifactBaseName);
        if (!fallback) {
            fail(KelvraError::pipelineFailed(QStringLiteral("Note export"), fallback.error()));
            co_return;
        }
        notePath = fallback.value();
    }

    // An optional step: a failed export keeps the local note and says why in the log. Live notes
    // keep their own document.
    if (!liveNotesSession && config.createGoogleDoc && services.googleDocExport) {
        if (const JobServices::GoogleDocExport exportNote = services.googleDocExport(config)) {
            const Result<QUrl> document = co_await exportNote(*notePath, artifactBaseName);
            if (document) {
                log(QStringLiteral("Exported note to Google Docs"));
                co_await presentGoogleDoc(document->toString());
            } else {
                failedSteps.append(QStringLiteral("Google Docs export"));
                log(QStringLiteral("Optional Google Docs export failed error=") + document.error().description());
            }
        }
    }

    failedSteps.removeDuplicates();
    if (!failedSteps.isEmpty()) {
        log(QStringLiteral("Retained WAV recordings because a step failed steps=%1 mic=%2 system=%3")
                .arg(failedSteps.join(QLatin1Char(',')), fileName(*micPath), fileName(*systemPath)));
    } else if (config.deleteRecordingsAfterProcessing) {
        QFile::remove(*micPath);
        QFile::remove(*systemPath);
        log(QStringLiteral("Deleted WAV recordings after successful processing"));
    } else {
        log(QStringLiteral("Retained WAV recordings for %1 days mic=%2 system=%3")
                .arg(QString::number(config.recordingRetentionDays), fileName(*micPath), fileName(*systemPath)));
    }
    log(QStringLiteral("Notes ready output=") + fileName(*notePath));
    finish(*notePath);
}

} // namespace kelvra
