#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace kelvra::RetentionSweep {

// Deletes the ".wav" files (exact, lower-case extension) directly inside `recordingsFolder` whose
// creation time lies more than `retentionDays` days before `now`. Other files are never touched;
// any failure skips that file, and so does every path in `keep` (recordings whose notes are not
// made yet). Returns how many files were deleted.
int run(const QString& recordingsFolder, std::int64_t retentionDays, const QDateTime& now, const QSet<QString>& keep = {});

// The file's creation (birth) time where the file system records one, else its modification time.
std::optional<QDateTime> creationTime(const QString& path);

// Days outside what the settings screen allows (1...30) come only from hand edits; they are kept
// within 1 day and 100 years so the cutoff stays a sensible date.
std::int64_t effectiveRetentionDays(std::int64_t configured);

} // namespace kelvra::RetentionSweep
