#pragma once

#include "base/result.h"
#include "base/storage_folder.h"

#include <QString>

#include <optional>

namespace kelvra::Paths {

// The fixed home folder ~/kelvra (follows $HOME, read on every call).
QString kelvraHome();
QString config();
QString appLog();
QString whisperLog();
QString transcriptionBenchmarks();

// Creates `path` and what is missing above it, folder by folder, so a failure carries the system's
// own reason ("Permission denied", "Read-only file system", …). A file in the way is an error.
Status<> makeFolder(const QString& path);

// Creates, each only when missing: kelvraHome, the storage folder's layout (see StorageFolder),
// then an empty transcription-benchmarks.jsonl. Stops at the first failure.
Status<> ensureDirectories(const StorageFolder& storage);

// A folder path made absolute and clean (no "." or "..", no trailing separator).
QString standardizedFolder(const QString& path);

// The storage folder a setting names, standardized: a full path, or one that starts with "~" (the
// home folder). Anything else (a relative path) is refused with a message saying so, rather than
// resolved against whatever folder the program was started in.
Result<QString> storageFolderFromSetting(const QString& setting);

} // namespace kelvra::Paths
