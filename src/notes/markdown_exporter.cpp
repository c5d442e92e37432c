#include "notes/markdown_exporter.h"

#include "base/artifact_naming.h"
#include "base/file_system_error.h"
#include "base/paths.h"
#include "transcript/transcript_turn_builder.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>

namespace kelvra::MarkdownExporter {
namespace {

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

Result<QString> save(const MeetingNote& note, const QString& suffix, const std::optional<QString>& baseName)
{
    const QString base = baseName ? *baseName : ArtifactNaming::artifactBaseName(note.date, QTimeZone::systemTimeZone());
    const QString folder = Paths::notes();
    const QString path = QDir(folder).filePath(base + suffix + QStringLiteral(".md"));

    // The notes folder normally exists; recreate it if it went missing so the note is not lost.
    if (!QDir().mkpath(folder)) {
        return FileSystemError(FileSystemError::Kind::createFolder, folder, QString());
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    const QByteArray bytes = exportNote(note).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return path;
}

} // namespace kelvra::MarkdownExporter
