/*
 * Turns a back end's answer into a recap, and the recap into a note file. The request builds the
 * prompt, awaits the client and decodes the text it gets. Saving picks a file name first and then
 * renders the same recap, title and transcript into the text it writes. Errors travel in the
 * Result, so a caller must test it before using the value.
 */
#include "notes/postcall/recap_note.h"

#include "base/artifact_naming.h"
#include "base/atomic_file.h"
#include "notes/live_note_markdown_renderer.h"
#include "notes/live_note_state.h"
#include "notes/structured_review_error.h"

#include <QDir>

namespace kelvra::RecapNote {

QCoro::Task<Result<OneShotNote>> request(TextGenerationClient& client, QString meetingTitle, QString transcriptMarkdown)
{
    const Result<QString> answer = co_await client.generate(OneShotNote::prompt(meetingTitle, transcriptMarkdown));
    if (!answer) {
        co_return answer.error();
    }
    std::optional<OneShotNote> decoded = OneShotNote::decode(answer.value());
    if (!decoded || decoded->sections.isEmpty()) {
        co_return StructuredReviewError(StructuredReviewError::Kind::malformedResponse);
    }
    co_return std::move(*decoded);
}

QString markdown(const OneShotNote& recap, const QString& meetingTitle, const QString& transcriptMarkdown)
{
    // A title of blanks only trims to nothing and so counts as missing; the meeting title is then
    // used as it stands.
    const QString answerTitle = recap.title.value_or(QString()).trimmed();
    LiveNoteState state;
    state.title = answerTitle.isEmpty() ? meetingTitle : ArtifactNaming::generatedNoteTitle(answerTitle, meetingTitle);
    state.sections = recap.sections;
    return LiveNoteMarkdownRenderer::render(state) + QStringLiteral("\n## Transcript\n\n") + transcriptMarkdown + QLatin1Char('\n');
}

Result<QString> save(const OneShotNote& recap, const QString& meetingTitle, const QString& transcriptMarkdown, const QString& notesFolder,
                     const QString& fallbackBaseName)
{
    // A folder that cannot be made shows up as the error of the write below.
    QDir().mkpath(notesFolder);
    const QString name = ArtifactNaming::generatedNoteFileBaseName(recap.title, fallbackBaseName, notesFolder);
    const QString path = QDir(notesFolder).filePath(name + QStringLiteral(".md"));
    if (auto written = AtomicFile::writeUtf8(path, markdown(recap, meetingTitle, transcriptMarkdown)); !written) {
        return written.error();
    }
    return path;
}

int paragraphCount(const OneShotNote& recap)
{
    int count = 0;
    for (const NoteSection& section : recap.sections) count += static_cast<int>(section.paragraphs.size());
    return count;
}

int topLevelBulletCount(const OneShotNote& recap)
{
    int count = 0;
    // Counts the entries of each section's own list and does not look inside them.
    for (const NoteSection& section : recap.sections) count += static_cast<int>(section.bullets.size());
    return count;
}

} // namespace kelvra::RecapNote
