/*
 * Writes a recap note from a transcript that is already on disk. The run function parses the path
 * and provider, then recap settles on a provider, has readSavedTranscript extract title, text and
 * base name, and sends them to a text generation client. The answer is saved in the notes folder
 * with that same base name. Provider choice and file are checked before a client is created, so
 * bad input ends the command early. Failures inside recap are printed and return 1.
 */
#include "cli_command.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "base/bounded_file.h"
#include "base/logger.h"
#include "base/recording_files.h"
#include "notes/postcall/recap_note.h"
#include "notes/postcall/text_generation_client_factory.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvra::cli {
namespace {

const QString kDetails = QStringLiteral(
    "Writes a recap note for a saved transcript (a note, a raw note or a -raw.txt transcript) with the\n"
    "configured provider or the one given (--provider offline|openAI|agentCLI); the saved files are\n"
    "left as they are.");

void log(const QString& message) { KelvraLogger::log(QStringLiteral("pipeline"), message); }

// A saved transcript: the meeting's title, its transcript Markdown and the base name of its files.
struct SavedTranscript {
    QString title;
    QString transcript;
    QString baseName;
};

// The flag is needed because a failed read and an empty file both return an empty string.
QString readUtf8(const QString& path, bool& ok)
{
    const Result<QString> text = BoundedFile::readUtf8(path);
    ok = text.hasValue();
    return text.valueOr(QString());
}

// The title of a note: "## Title — date" (a transcript note) or "# Title" (a recap note).
QString noteTitle(const QString& firstLine)
{
    if (firstLine.startsWith(QLatin1String("## "))) {
        // Searching from the end lets a title contain the separator itself: "## Plan — B — Monday"
        // gives "Plan — B".
        const qsizetype dash = firstLine.lastIndexOf(QStringLiteral(" \u2014 "));
        // The title starts at index 3, after the marker. In "## Sync — Monday" the separator is at
        // 7, so four characters are taken: "Sync". Without a separator the index is -1 and the
        // rest of the line is the title.
        return (dash > 3 ? firstLine.mid(3, dash - 3) : firstLine.mid(3)).trimmed();
    }
    if (firstLine.startsWith(QLatin1String("# "))) return firstLine.mid(2).trimmed();
    // Other first lines have no title; readSavedTranscript then falls back to the base name.
    return {};
}

// Each path that returns nullopt sets problem first, so the caller can print it as it is.
std::optional<SavedTranscript> readSavedTranscript(const QString& path, const StorageFolder& storage, QString& problem)
{
    bool ok = false;
    const QString text = readUtf8(path, ok);
    if (!ok) {
        problem = QStringLiteral("Cannot read ") + path;
        return std::nullopt;
    }
    const QString fileName = QFileInfo(path).fileName();
    SavedTranscript saved;
    // A raw transcript is taken whole, since it has no headings to search for.
    if (const std::optional<QString> base = RecordingFiles::baseNameOfRawTranscript(fileName)) {
        saved.baseName = *base;
        saved.transcript = text.trimmed();
        // The raw note beside it knows the title.
        bool found = false;
        // The raw note is optional: if it cannot be read, the title stays empty and is filled in
        // below.
        const QString rawNote = readUtf8(QDir(storage.notes()).filePath(RecordingFiles::rawNoteName(saved.baseName)), found);
        saved.title = found ? noteTitle(rawNote.section(QLatin1Char('\n'), 0, 0)) : QString();
    } else if (fileName.endsWith(QLatin1String(".md"))) {
        // A name that is not a raw note loses just its last suffix, so "standup.v2.md" becomes
        // "standup.v2".
        saved.baseName = RecordingFiles::baseNameOfRawNote(fileName).value_or(QFileInfo(path).completeBaseName());
        saved.title = noteTitle(text.section(QLatin1Char('\n'), 0, 0));
        // The line breaks make each pattern match a whole heading line, so "## Transcript" cannot
        // match inside "### Transcript". The deeper heading is tried first and wins wherever it
        // stands; everything after the heading, to the end of the file, is the transcript.
        for (const QString& heading : {QStringLiteral("\n### Transcript\n"), QStringLiteral("\n## Transcript\n")}) {
            const qsizetype at = text.indexOf(heading);
            if (at >= 0) {
                saved.transcript = text.mid(at + heading.size()).trimmed();
                break;
            }
        }
    } else {
        problem = QStringLiteral("Expected a note (.md) or a raw transcript (-raw.txt): ") + path;
        return std::nullopt;
    }
    // Covers both a blank raw transcript and a note without a transcript heading.
    if (saved.transcript.isEmpty()) {
        problem = QStringLiteral("There is no transcript in ") + path;
        return std::nullopt;
    }
    if (saved.title.isEmpty()) saved.title = saved.baseName;
    return saved;
}

// The parameters are taken by value so that they live in the coroutine frame across each
// suspension.
QCoro::Task<int> recap(QString path, std::optional<PostProcessingProvider> chosen)
{
    SettingsStore settings{KelvraConfig::load()};
    RecapProviderSettings provider = RecapProviderSettings::from(settings.config().noteSettings());
    // The command line overrides the provider of the settings, and the checks below apply to the
    // result, wherever it came from.
    if (chosen) provider.provider = *chosen;
    if (provider.provider == PostProcessingProvider::agentCLI && !settings.config().developerMode && !KelvraConfig::environmentDeveloperMode()) {
        printError(QStringLiteral("The agent CLI provider needs developer mode (KELVRA_DEVELOPER_MODE=1, or developerMode in the settings)."));
        co_return 1;
    }
    if (provider.provider == PostProcessingProvider::none) {
        printError(QStringLiteral("No recap provider is chosen: pass --provider offline, openAI or agentCLI, or choose one in the settings."));
        co_return 1;
    }
    QString problem;
    const std::optional<SavedTranscript> saved = readSavedTranscript(path, settings.storage(), problem);
    if (!saved) {
        printError(problem);
        co_return 1;
    }

    const QString providerName = rawValue(provider.provider);
    // Logs the file name without its folder.
    log(QStringLiteral("Recap requested for saved transcript path=%1 provider=%2").arg(QFileInfo(path).fileName(), providerName));
    std::unique_ptr<TextGenerationClient> client = makeTextGenerationClient(provider, RecapProviderEnvironment{nullptr, QString(), settings.storage().root()});
    const bool available = co_await client->isAvailable();
    if (!available) {
        const std::optional<QString> issue = co_await client->availabilityIssue();
        log(QStringLiteral("Adaptive note build skipped because provider unavailable issue=") + issue.value_or(QStringLiteral("unavailable")));
        printError(QStringLiteral("The %1 provider is unavailable: %2").arg(providerName, issue.value_or(QStringLiteral("unavailable"))));
        co_return 1;
    }
    printLine(QStringLiteral("Building a readable recap of \"%1\" with %2...").arg(saved->title, providerName));
    log(QStringLiteral("Starting adaptive note build provider=") + providerName);
    const Result<OneShotNote> answer = co_await RecapNote::request(*client, saved->title, saved->transcript);
    // Runs before the answer is checked, so the client is shut down after a failed request too.
    co_await client->shutdown();
    if (!answer) {
        log(QStringLiteral("Adaptive note build failed; preserving raw transcript error=") + answer.error().description());
        printError(QStringLiteral("Recap failed: ") + answer.error().description());
        co_return 1;
    }
    log(QStringLiteral("Adaptive note finished sections=%1 paragraphs=%2 topLevelBullets=%3")
            .arg(answer->sections.size()).arg(RecapNote::paragraphCount(*answer)).arg(RecapNote::topLevelBulletCount(*answer)));
    // Saving gets the title and transcript as well as the answer, along with the base name found
    // when reading.
    const Result<QString> note = RecapNote::save(*answer, saved->title, saved->transcript, settings.storage().notes(), saved->baseName);
    if (!note) {
        log(QStringLiteral("Markdown export failed error=") + note.error().description());
        printError(QStringLiteral("Could not save the recap: ") + note.error().description());
        co_return 1;
    }
    log(QStringLiteral("Exported markdown path=") + QFileInfo(note.value()).fileName());
    printLine(QStringLiteral("Note: ") + note.value());
    co_return 0;
}

int run(const QStringList& arguments)
{
    QString path;
    std::optional<PostProcessingProvider> provider;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // A trailing --provider without a value fails this test, is not accepted as a path because
        // of its dashes, and ends in the usage error.
        if (arguments.at(i) == QLatin1String("--provider") && i + 1 < arguments.size()) {
            provider = fromRawValue<PostProcessingProvider>(arguments.at(++i));
            if (!provider) {
                // The index has already moved on to the value, so this names the rejected provider
                // and not the option.
                return usageError(QStringLiteral("unknown provider \"%1\" (offline, openAI or agentCLI)").arg(arguments.at(i)));
            }
        } else if (path.isEmpty() && !arguments.at(i).startsWith(QLatin1String("--"))) {
            // Just one path is accepted; a second one falls through to the usage error.
            path = arguments.at(i);
        } else {
            return usageError();
        }
    }
    if (path.isEmpty()) {
        return usageError();
    }
    // A relative path is resolved against the current directory here, before the coroutine starts.
    return QCoro::waitFor(recap(QFileInfo(path).absoluteFilePath(), provider));
}

const CommandRegistration registration{{
    QStringLiteral("recap"),
    QStringLiteral("recap NOTE.md|RAW.txt [--provider P]"),
    QStringLiteral("write a recap note for a saved transcript (offline = Ollama, openAI, agentCLI)"),
    run,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
