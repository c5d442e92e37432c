#pragma once

#include "base/result.h"

#include <QString>

#include <atomic>

namespace kelvra {

// Unpacks a (compressed) tar archive into `folder`, which must exist and be empty. Every entry must
// stay inside the folder: absolute paths, ".." components, links whose target leaves the folder and
// special files (devices, pipes) make the whole extraction fail with ModelInstallError::unsafeArchive
// before anything of theirs is written. A damaged or truncated archive fails with damagedArchive.
// `cancel` is checked between entries. The caller removes the folder on failure.
Status<> extractArchiveSafely(const QString& archivePath, const QString& folder, const std::atomic_bool* cancel = nullptr);

} // namespace kelvra
