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
#include "notes/structured_review_error.h"
#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"

#include <QCoro/QCoroFuture>
#include <QDir>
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

int paragraphCount(const OneShotNote& note)
{
    int count = 0;
    for (const NoteSection& section : note.sections) count += static_cast<int>(section.paragraphs.size());
    return count;
}

int topLevelBulletCount(const OneShotNote& note)
{
    int count = 0;
    for (const NoteSection& section : note.sections) count += static_cast<int>(section.bullets.size());
    return count;
}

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
            .arg(meetingTitle).arg(micSegments.size()).arg(systemSegments.size()));

    auto merging = QtConcurrent::run([mic = std::move(micSegments), system = std::move(systemSegments)] {
        Merged merged;
        merged.segments = TranscriptMerger::mergedTranscript(mic, system);
        merged.markdown = TranscriptTurnBuilder::markdown(merged.segments);
        return merged;
    });
    const Merged merged = co_await merging;

    const QString rawTranscriptPath = QDir(Paths::recordings()).filePath(artifactBaseName + QStringLiteral("-raw.txt"));
    [[maybe_unused]] const auto rawWritten = writeUtf8(rawTranscriptPath, merged.markdown);
    log(QStringLiteral("Raw transcript saved path=%1 chars=%2").arg(QFileInfo(rawTranscriptPath).fileName()).arg(Graphemes::count(merged.markdown)));

    const QString provider = rawValue(m_config.postProcessingProvider);
    std::optional<OneShotNote> recap;
    if (co_await m_client->isAvailable()) {
        if (progress) co_await progress(QStringLiteral("Building a readable recap..."));
        log(QStringLiteral("Starting adaptive note build provider=") + provider);
        const Result<QString> answer = co_await m_client->generate(OneShotNote::prompt(meetingTitle, merged.markdown));
        std::optional<Error> failure;
        if (!answer) {
            failure = answer.error();
        } else if (auto decoded = OneShotNote::decode(answer.value()); decoded && !decoded->sections.isEmpty()) {
            recap = std::move(decoded);
        } else {
            failure = StructuredReviewError(StructuredReviewError::Kind::malformedResponse);
        }
        if (recap) {
            log(QStringLiteral("Adaptive note finished sections=%1 paragraphs=%2 topLevelBullets=%3")
                    .arg(recap->sections.size()).arg(paragraphCount(*recap)).arg(topLevelBulletCount(*recap)));
        } else {
            log(QStringLiteral("Adaptive note build failed; preserving raw transcript error=") + failure->description());
        }
    } else {
        const std::optional<QString> issue = co_await m_client->availabilityIssue();
        log(QStringLiteral("Adaptive note build skipped because provider unavailable issue=") + issue.value_or(QStringLiteral("unavailable")));
    }

    co_await m_client->shutdown();
    if (progress) co_await progress(QStringLiteral("Saving final note..."));

    Result<QString> saved = QString();
    if (recap) {
        const QString answerTitle = recap->title.value_or(QString()).trimmed();
        LiveNoteState state;
        state.title = answerTitle.isEmpty() ? meetingTitle : ArtifactNaming::generatedNoteTitle(answerTitle, meetingTitle);
        state.sections = recap->sections;
        const QString markdown = LiveNoteMarkdownRenderer::render(state) + QStringLiteral("\n## Transcript\n\n") + merged.markdown + QLatin1Char('\n');
        const QString name = ArtifactNaming::generatedNoteFileBaseName(recap->title, artifactBaseName, Paths::notes());
        const QString path = QDir(Paths::notes()).filePath(name + QStringLiteral(".md"));
        QDir().mkpath(Paths::notes());
        const Status<> written = writeUtf8(path, markdown);
        saved = written ? Result<QString>(path) : Result<QString>(written.error());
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
