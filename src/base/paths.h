#pragma once

#include "base/result.h"

#include <QString>

#include <optional>

namespace kelvra::Paths {

// The fixed home folder ~/kelvra (follows $HOME, read on every call).
QString kelvraHome();
QString config();
QString appLog();
QString whisperLog();
QString transcriptionBenchmarks();

// The storage folder: the user's chosen folder when set, else kelvraHome().
QString artifactsRoot();
QString notes();
QString recordings();
// The transcript spooled while recording the files named `baseName`: recordings/<baseName>-raw.txt.
QString rawTranscript(const QString& baseName);
QString benchmarks();

// Process-wide; set by the settings store. Thread-safe.
std::optional<QString> artifactsRootOverride();
void setArtifactsRootOverride(std::optional<QString> folder);

// Creates, each only when missing: kelvraHome, artifactsRoot, notes, recordings, benchmarks, then
// an empty transcription-benchmarks.jsonl. Stops at the first failure.
Status<> ensureDirectories();

// A folder path made absolute and clean (no "." or "..", no trailing separator).
QString standardizedFolder(const QString& path);

// The storage folder a setting names, standardized: a full path, or one that starts with "~" (the
// home folder). Anything else (a relative path) is refused with a message saying so, rather than
// resolved against whatever folder the program was started in.
Result<QString> storageFolderFromSetting(const QString& setting);

} // namespace kelvra::Paths
