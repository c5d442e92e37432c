/*
 * Turns an open file descriptor into the token for a folder-wide lock: acquire opens or creates
 * the lock file, takes an exclusive flock without waiting and hands the descriptor to the returned
 * object. Moving passes the descriptor on and leaves -1 behind, so one object at a time closes it.
 * The file itself stays on disk after release, so its presence does not mean that a recording is
 * running.
 */
#include "app/recording_folder_lock.h"

#include "base/file_system_error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvra {

Result<RecordingFolderLock> RecordingFolderLock::acquire(const QString& recordingsFolder)
{
    const QString path = QDir(recordingsFolder).filePath(QLatin1String(fileName));
    // Close-on-exec: a child process (an agent tool) must not keep the folder locked.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return FileSystemError(FileSystemError::Kind::createFile, path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may overwrite errno and so blur a busy lock with a real
        // failure.
        const int reason = errno;
        ::close(descriptor);
        if (reason == EWOULDBLOCK) {
            return RecordingLockError(RecordingLockError::Kind::recordingInProgress);
        }
        return FileSystemError(FileSystemError::Kind::createFile, path, QString::fromLocal8Bit(std::strerror(reason)));
    }
    return RecordingFolderLock(descriptor);
}

RecordingFolderLock::RecordingFolderLock(RecordingFolderLock&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

RecordingFolderLock& RecordingFolderLock::operator=(RecordingFolderLock&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

RecordingFolderLock::~RecordingFolderLock()
{
    if (m_descriptor >= 0) ::close(m_descriptor); // closing the last descriptor releases the lock
}

} // namespace kelvra
