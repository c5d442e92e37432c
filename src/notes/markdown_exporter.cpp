/*
 * Formats a finished meeting note as Markdown and writes it to disk. exportNote builds the text
 * purely from the note, while save makes sure the folder exists and passes that text to the atomic
 * writer. Failures of either step come back as the error of the result.
 */
#include "notes/markdown_exporter.h"

#include "base/atomic_file.h"
#include "transcript/transcript_turn_builder.h"

#include <QDir>
#include <QLocale>
#include <QFileInfo>

namespace kelvra::MarkdownExporter {
namespace {

// An absent list and an empty one are treated alike: no heading, no blank line. Otherwise the
// closing empty entry separates the section from the next heading.
void appendSection(QStringList& lines, const char* heading, const std::optional<QStringList>& items)
{
    if (!items || items->isEmpty()) {
        return;
    }
    lines.append(QString::fromUtf8(heading));
    for (const QString& item : *items) {
        lines.append(QStringLiteral("- ") + item);
    }
    lines.append(QString());
}

} // namespace

QString exportNote(const MeetingNote& note)
{
    // Converted to local time first, so a recording made near midnight carries the user's calendar
    // day.
    const QString date = QLocale().toString(note.date.toLocalTime(), QStringLiteral("MMMM d, yyyy"));
    QStringList lines{
        QStringLiteral("## ") + note.title + QStringLiteral(" \u2014 ") + date,
        QStringLiteral("**Duration:** ") + QString::number(note.durationMinutes) + QStringLiteral(" min"),
        QString(),
    };
    if (note.summary && !note.summary->isEmpty()) {
        lines.append(QStringLiteral("### Outcome"));
        lines.append(*note.summary);
        lines.append(QString());
    }
    // The order of these calls is the order of the sections in the document.
    appendSection(lines, "### Decisions", note.keyDecisions);
    appendSection(lines, "### Committed Actions", note.actionItems);
    appendSection(lines, "### Open Questions & Watch Items", note.openQuestions);
    appendSection(lines, "### Context & Links", note.contextLinks);
    appendSection(lines, "### Parking Lot", note.parkingLot);
    lines.append(QStringLiteral("### Transcript"));
    lines.append(note.transcriptText && !note.transcriptText->isEmpty() ? *note.transcriptText
                                                                         : TranscriptTurnBuilder::markdown(note.transcript));
    return lines.join(QLatin1Char('\n'));
}

Result<QString> save(const MeetingNote& note, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The notes folder normally exists; recreate it if it went missing so the note is not lost.
    if (!QDir().mkpath(folder)) {
        // mkpath also succeeds for a folder that is already there, so only a real failure gets
        // here, before anything is written.
        return FileSystemError(FileSystemError::Kind::createFolder, folder, QString());
    }
    if (auto written = AtomicFile::writeUtf8(path, exportNote(note)); !written) {
        return written.error();
    }
    return path;
}

} // namespace kelvra::MarkdownExporter
