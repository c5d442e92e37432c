/*
 * Makes the final Markdown note from a merged transcript, with a model's recap when one can be had
 * and with the plain transcript otherwise. process asks the client whether it is available,
 * requests the recap, shuts the client down and then saves. Trouble with the model leaves recap
 * empty and so selects the plain note; only a failed save yields nullopt.
 */
#include "notes/postcall/post_call_pipeline.h"

#include "base/logger.h"
#include "notes/markdown_exporter.h"
#include "notes/meeting_note.h"
#include "notes/postcall/recap_note.h"

#include <QFileInfo>

namespace kelvra {
namespace {

void log(const QString& message) { KelvraLogger::log(QStringLiteral("pipeline"), message); }

} // namespace

// config is copied for the first argument, not moved: the order in which arguments are evaluated
// is not fixed, so a move could empty it before makeTextGenerationClient reads it.
PostCallPipeline::PostCallPipeline(NoteSettings config) : PostCallPipeline(config, makeTextGenerationClient(config)) {}

PostCallPipeline::PostCallPipeline(NoteSettings config, std::unique_ptr<TextGenerationClient> client)
    : m_config(std::move(config)), m_client(std::move(client))
{
}

// The arguments are taken by value so that they live in the coroutine's frame and stay valid
// across each co_await.
QCoro::Task<std::optional<QString>> PostCallPipeline::process(MergedTranscript transcript, QString meetingTitle, RecordingFiles files,
                                                              int durationMinutes, Progress progress)
{
    const qsizetype micSegments = transcript.micSegmentCount();
    log(QStringLiteral("Starting post-call pipeline title=%1 micSegments=%2 systemSegments=%3")
            .arg(meetingTitle, QString::number(micSegments), QString::number(transcript.segments.size() - micSegments)));

    const QString provider = rawValue(m_config.postProcessingProvider);
    std::optional<OneShotNote> recap;
    // (g++ 12 resumes a coroutine wrongly after a co_await written inside an if condition.)
    const bool available = co_await m_client->isAvailable();
    if (available) {
        if (progress) co_await progress(QStringLiteral("Building a readable recap..."));
        log(QStringLiteral("Starting adaptive note build provider=") + provider);
        Result<OneShotNote> answer = co_await RecapNote::request(*m_client, meetingTitle, transcript.markdown);
        if (answer) {
            recap = std::move(answer.value());
            log(QStringLiteral("Adaptive note finished sections=%1 paragraphs=%2 topLevelBullets=%3")
                    .arg(recap->sections.size()).arg(RecapNote::paragraphCount(*recap)).arg(RecapNote::topLevelBulletCount(*recap)));
        } else {
            log(QStringLiteral("Adaptive note build failed; preserving raw transcript error=") + answer.error().description());
        }
    } else {
        const std::optional<QString> issue = co_await m_client->availabilityIssue();
        log(QStringLiteral("Adaptive note build skipped because provider unavailable issue=") + issue.value_or(QStringLiteral("unavailable")));
    }

    // Every route passes here after its last use of the client, so it is shut down before the
    // save, whether or not a recap came back.
    co_await m_client->shutdown();
    if (progress) co_await progress(QStringLiteral("Saving final note..."));

    // A placeholder that both branches below overwrite.
    Result<QString> saved = QString();
    if (recap) {
        saved = RecapNote::save(*recap, meetingTitle, transcript.markdown, files.storage.notes(), files.baseName);
    } else {
        MeetingNote note;
        note.title = meetingTitle;
        note.date = files.startTime;
        note.durationMinutes = durationMinutes;
        // Moving is possible in this branch because nothing reads the transcript afterwards.
        note.transcript = std::move(transcript.segments);
        note.transcriptText = std::move(transcript.markdown);
        saved = MarkdownExporter::save(note, files.note());
    }

    if (!saved) {
        log(QStringLiteral("Markdown export failed error=") + saved.error().description());
        // MeetingProcessingJob::run answers nullopt with a plain save of its own.
        co_return std::nullopt;
    }
    log(QStringLiteral("Exported markdown path=") + QFileInfo(saved.value()).fileName());
    co_return saved.value();
}

} // namespace kelvra
