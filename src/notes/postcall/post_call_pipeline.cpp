#include "notes/postcall/post_call_pipeline.h"

#include "base/artifact_naming.h"
#include "base/file_system_error.h"
#include "base/graphemes.h"
#include "base/logger.h"
#include "base/paths.h"
#include "notes/live_note_markdown_renderer.h"
#include "notes/live_note_state.h"
#include "notes/markdown_exporter.h"
#include "notes/meeting_note.h"
#include "notes/one_shot_note.h"
#include "notes/postcall/recap_note.h"
#include "notes/structured_review_error.h"
#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

void log(const QString& message) { KelvraLogger::log(QStringLiteral("pipeline"), message); }

Status<> writeUtf8(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return Ok{};
}

struct Merged {
    QVector<TranscriptSegment> segments;
    QString markdown;
};

} // namespace

PostCallPipeline::PostCallPipeline(NoteSettings config) : PostCallPipeline(config, makeTextGenerationClient(config)) {}

PostCallPipeline::PostCallPipeline(NoteSettings config, std::unique_ptr<TextGenerationClient> client)
    : m_config(std::move(config)), m_client(std::move(client))
{
}

QCoro::Task<std::optional<QString>> PostCallPipeline::process(QVector<TranscriptSegment> micSegments, QVector<TranscriptSegment> systemSegments,
                                                              QString meetingTitle, QDateTime startTime, QString artifactBaseName,
                                                              int durationMinutes, Progress progress)
{
    log(QStringLiteral("Starting post-call pipeline title=%1 micSegments=%2 systemSegments=%3")
            .arg(meetingTitle, QString::number(micSegments.size()), QString::number(systemSegments.size())));

    auto merging = QtConcurrent::run([mic = std::move(micSegments), system = std::move(systemSegments)] {
        Merged merged;
        merged.segments = TranscriptMerger::mergedTranscript(mic, system);
        merged.markdown = TranscriptTurnBuilder::markdown(merged.segments);
        return merged;
    });
    const Merged merged = co_await merging;

    const QString rawTranscriptPath = Paths::rawTranscript(artifactBaseName);
    const Status<> rawWritten = writeUtf8(rawTranscriptPath, merged.markdown);
    if (rawWritten) {
        m_rawTranscriptFailure.reset();
        log(QStringLiteral("Raw transcript saved path=%1 chars=%2").arg(QFileInfo(rawTranscriptPath).fileName(), QString::number(Graphemes::count(merged.markdown))));
    } else {
        m_rawTranscriptFailure = rawWritten.error();
        log(QStringLiteral("Raw transcript save failed error=") + rawWritten.error().description());
    }

    const QString provider = rawValue(m_config.postProcessingProvider);
    std::optional<OneShotNote> recap;
    // (g++ 12 resumes a coroutine wrongly after a co_await written inside an if condition.)
    const bool available = co_await m_client->isAvailable();
    if (available) {
        if (progress) co_await progress(QStringLiteral("Building a readable recap..."));
        log(QStringLiteral("Starting adaptive note build provider=") + provider);
        Result<OneShotNote> answer = co_await RecapNote::request(*m_client, meetingTitle, merged.markdown);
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

    co_await m_client->shutdown();
    if (progress) co_await progress(QStringLiteral("Saving final note..."));

    Result<QString> saved = QString();
    if (recap) {
        saved = RecapNote::save(*recap, meetingTitle, merged.markdown, artifactBaseName);
    } else {
        MeetingNote note;
        note.title = meetingTitle;
        note.date = startTime;
        note.durationMinutes = durationMinutes;
        note.transcript = merged.segments;
        saved = MarkdownExporter::save(note, QString(), artifactBaseName);
    }

    if (!saved) {
        log(QStringLiteral("Markdown export failed error=") + saved.error().description());
        co_return std::nullopt;
    }
    log(QStringLiteral("Exported markdown path=") + QFileInfo(saved.value()).fileName());
    co_return saved.value();
}

} // namespace kelvra
