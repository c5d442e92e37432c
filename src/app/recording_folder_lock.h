#pragma once

#include "base/result.h"

#include <QString>

namespace kelvra {

// Another recording already holds the storage folder.
class RecordingLockError {
public:
    static constexpr const char* domain = "RecordingLockError";
    enum class Kind { recordingInProgress };

    explicit RecordingLockError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const { return QStringLiteral("Another recording is already running in this storage folder."); }

private:
    Kind m_kind;
};

// One recording at a time per storage folder: an exclusive lock on a file in the recordings folder,
// held from a recording's start to its stop, so that a second recorder (another command-line run,
// or the command line beside the desktop application) cannot write the same files. The system
// drops the lock when the holder ends, however it ends.
class RecordingFolderLock {
public:
    static constexpr const char* fileName = ".recording.lock";

    // Takes the lock of `recordingsFolder`, or says that another recording holds it.
    static Result<RecordingFolderLock> acquire(const QString& recordingsFolder);

    RecordingFolderLock(RecordingFolderLock&& other) noexcept;
    RecordingFolderLock& operator=(RecordingFolderLock&& other) noexcept;
    RecordingFolderLock(const RecordingFolderLock&) = delete;
    RecordingFolderLock& operator=(const RecordingFolderLock&) = delete;
    ~RecordingFolderLock();

private:
    explicit RecordingFolderLock(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};

} // namespace kelvra
