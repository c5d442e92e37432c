/*
 * Prints the saved notes, two lines apiece, or just those that match a query. The settings give
 * the storage folder, NotesLibrary reads the notes in it, and a search replaces that list before
 * printing. The registration object at the end connects listNotes to the command name.
 */
#include "cli_command.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "notes/library/notes_library.h"

#include <QLocale>

namespace kelvra::cli {
namespace {

int listNotes(const QStringList& arguments)
{
    const SettingsStore store{KelvraConfig::load()};
    QVector<NoteFile> notes = NotesLibrary::allNotes(store.storage().notes());
    // Options are refused before the search, so "--foo" is an error and not a search word; "-foo"
    // is still searched for.
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("unknown option \"%1\"").arg(argument));
        }
    }
    // The words form one query, so budget plan needs no shell quotes.
    if (!arguments.isEmpty()) {
        notes = NotesLibrary::search(arguments.join(QLatin1Char(' ')), notes);
    }
    if (notes.isEmpty()) {
        printLine(arguments.isEmpty() ? QStringLiteral("No notes yet.") : QStringLiteral("No notes match."));
        return 0;
    }
    for (const NoteFile& note : notes) {
        const QString when = QLocale::c().toString(note.modified.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
        const QString title = note.title.isEmpty() ? QStringLiteral("(untitled)") : note.title;
        // The 18 spaces match the 16 characters of the time plus two separators, which puts the
        // path under the title.
        printLine(when + QStringLiteral("  ") + title + QStringLiteral("\n                  ") + note.path);
    }
    return 0;
}

const CommandRegistration registration{{
    QStringLiteral("notes"),
    QStringLiteral("notes [QUERY]"),
    QStringLiteral("list the notes newest first; with a query, only those whose title, file name or text match"),
    listNotes,
    QStringLiteral("Notes are read from the storage folder's \"notes\"; raw notes are left out."),
}};

} // namespace
} // namespace kelvra::cli
