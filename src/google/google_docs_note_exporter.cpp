/*
 * Turns Markdown into a LiveNoteState in one pass over its lines, and picks a name for the
 * document made from it. state() gathers paragraphs and bullets under the current heading and
 * moves them into a section when the next heading or the end of the text arrives. documentName()
 * looks at the lines only to learn whether a "# " title exists; the title itself comes from its
 * caller.
 */
#include "google/google_docs_note_exporter.h"

#include "base/artifact_naming.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace kelvra::GoogleDocsNoteExporter {
namespace {

const QString transcriptHeading = QStringLiteral("Transcript");

QStringList splitLines(const QString& text)
{
    // "\r\n" counts as two breaks and gives an extra empty line, which state() skips.
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(lineBreak);
}

QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool isTitleLine(const QString& line) { return line.startsWith(QStringLiteral("# ")); }

} // namespace

LiveNoteState state(const QString& markdown, const QString& fallbackTitle)
{
    LiveNoteState result{fallbackTitle, {}};
    bool titleSeen = false;
    std::optional<QString> heading;
    QVector<NoteParagraph> paragraphs;
    QVector<Bullet> bullets;

    // Closes the section being gathered. A heading with nothing under it leaves no section, and
    // the lists are cleared in either case so that nothing slips into the next one.
    auto flush = [&] {
        if (heading && *heading != transcriptHeading && (!paragraphs.isEmpty() || !bullets.isEmpty())) {
            result.sections.append(NoteSection{*heading, paragraphs, bullets});
        }
        paragraphs.clear();
        bullets.clear();
    };

    const QString separator = QStringLiteral(" \u2014 ");
    for (const QString& raw : splitLines(markdown)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (isTitleLine(line)) {
            result.title = line.mid(2);
            titleSeen = true;
        } else if (line.startsWith(QStringLiteral("## ")) && !titleSeen && !heading && result.sections.isEmpty() &&
                   line.contains(separator)) {
            // The fixed-layout note's first line: "## " + title + " — " + date.
            const QString rest = line.mid(3);
            // "## Weekly sync — 3 May" gives "Weekly sync". With titleSeen set, a later "## A — B"
            // is an ordinary heading.
            result.title = rest.left(rest.indexOf(separator));
            titleSeen = true;
        } else if (line.startsWith(QStringLiteral("### ")) || line.startsWith(QStringLiteral("## "))) {
            flush();
            heading = line.mid(line.startsWith(QStringLiteral("### ")) ? 4 : 3);
        } else if (!heading || *heading == transcriptHeading || line.startsWith(QStringLiteral("**Duration:"))) {
            continue;
        } else if (line.startsWith(QStringLiteral("- "))) {
            bullets.append(Bullet{newID(), line.mid(2), {}, {}});
        } else {
            paragraphs.append(NoteParagraph{newID(), line, {}});
        }
    }
    // The last section has no heading after it to close it.
    flush();
    return result;
}

QString documentName(const QString& markdown, const QString& noteTitle, const QString& fileName, const QString& fallbackTitle)
{
    const QStringList lines = splitLines(markdown);
    const bool hasTitleLine = std::any_of(lines.cbegin(), lines.cend(), isTitleLine);
    // completeBaseName() drops only the last suffix: "plan.v2.md" is compared as "plan.v2".
    if (!hasTitleLine || QFileInfo(fileName).completeBaseName() == fallbackTitle) {
        return fallbackTitle;
    }
    return ArtifactNaming::generatedNoteTitle(noteTitle, fallbackTitle);
}

} // namespace kelvra::GoogleDocsNoteExporter
