/*
 * Prints where the program keeps its files, one labelled path per line. The home folder, settings
 * file and log come from Paths, while the storage folders come from a SettingsStore built on the
 * loaded configuration.
 */
#include "cli_command.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "base/paths.h"

namespace kelvra::cli {
namespace {

int showPaths(const QStringList& arguments)
{
    // Arguments are refused before the configuration is loaded.
    if (!arguments.isEmpty()) {
        return usageError();
    }
    SettingsStore store{KelvraConfig::load()};
    // Labels are padded to 12 characters so the paths line up: "home:" gets seven spaces,
    // "recordings:" one.
    printLine(QStringLiteral("home:       ") + Paths::kelvraHome());
    printLine(QStringLiteral("settings:   ") + Paths::config());
    printLine(QStringLiteral("log:        ") + Paths::appLog());
    const StorageFolder& storage = store.storage();
    printLine(QStringLiteral("storage:    ") + storage.root());
    printLine(QStringLiteral("notes:      ") + storage.notes());
    printLine(QStringLiteral("recordings: ") + storage.recordings());
    printLine(QStringLiteral("benchmarks: ") + storage.benchmarks());
    return 0;
}

const CommandRegistration registration{{
    QStringLiteral("paths"),
    QStringLiteral("paths"),
    QStringLiteral("show where settings, the log, notes and recordings are kept"),
    showPaths,
    QStringLiteral("Prints the home folder (~/kelvra), the settings file, the log, and the storage folder with its\nnotes, recordings and benchmarks folders."),
}};

} // namespace
} // namespace kelvra::cli
