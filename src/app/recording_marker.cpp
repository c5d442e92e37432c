/*
 * Keeps a recording's marker as compact JSON in a file whose flock is held through an open
 * descriptor. create and claim both go through openLocked and return an object that owns the
 * descriptor; read works by path and takes no lock, so it also serves a marker this process holds.
 * To let go, remove deletes the file, releaseAsFailed rewrites it with a reason, and destruction
 * only closes it. A descriptor of -1 means nothing is held, and then the first two do nothing.
 */
#include "app/recording_marker.h"

#include "base/file_system_error.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvra {
namespace {

// Marker files are a few hundred bytes; anything larger is not one.
constexpr qint64 largestMarker = 64 * 1024;

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens `path` with `flags` and locks it without waiting. Close-on-exec: a child process (an
// agent tool) must not keep the marker locked.
Result<int> openLocked(const QString& path, int flags)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
    // 0600 counts only when O_CREAT makes a new file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return FileSystemError(FileSystemError::Kind::createFile, path, systemReason(errno));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(descriptor);
        if (reason == EWOULDBLOCK) {
            return RecordingMarkerError(RecordingMarkerError::Kind::inUse);
        }
        return FileSystemError(FileSystemError::Kind::createFile, path, systemReason(reason));
    }
    return descriptor;
}

QByteArray json(const RecordingMarkerInfo& info)
{
    QJsonObject object{
        {QStringLiteral("title"), info.title},
        {QStringLiteral("startTime"), info.startTime.toString(Qt::ISODateWithMs)},
        {QStringLiteral("baseName"), info.baseName},
        {QStringLiteral("micFile"), info.micFile},
        {QStringLiteral("systemFile"), info.systemFile},
    };
    if (!info.scope.isEmpty()) object.insert(QStringLiteral("scope"), info.scope);
    if (info.failure) object.insert(QStringLiteral("failure"), *info.failure);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Replaces what the descriptor's file holds with `bytes`; the error's reason, or 0.
int writeAll(int descriptor, const QByteArray& bytes)
{
    // Truncating does not move the file offset: without the rewind, a second write through the
    // same descriptor would start at the old end and leave zero bytes before it.
    if (::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0) return errno;
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        // write may take only a part: of 300 bytes, a return of 200 moves next on by 200 and
        // leaves 100 for another turn. A return of 0 counts as EIO, so the loop cannot spin
        // without progress.
        if (written <= 0) return written < 0 ? errno : EIO;
        next += written;
        left -= written;
    }
    return 0;
}

} // namespace

RecordingMarkerInfo RecordingMarkerInfo::of(const QString& title, const RecordingFiles& files)
{
    return {title, files.startTime, files.baseName, RecordingFiles::micWavName(files.recordingStamp), RecordingFiles::systemWavName(files.recordingStamp), QString(), std::nullopt};
}

Result<RecordingMarker> RecordingMarker::create(const QString& path, const RecordingMarkerInfo& info)
{
    const Result<int> descriptor = openLocked(path, O_RDWR | O_CREAT | O_TRUNC);
    if (!descriptor) {
        return descriptor.error();
    }
    // The marker owns the descriptor from here on, so a failed write below can delete the partial
    // file and close it through remove.
    RecordingMarker marker(*descriptor, path);
    if (const int reason = writeAll(*descriptor, json(info)); reason != 0) {
        marker.remove();
        return FileSystemError(FileSystemError::Kind::write, path, systemReason(reason));
    }
    return marker;
}

Result<RecordingMarker> RecordingMarker::claim(const QString& path)
{
    // Without O_CREAT a missing file is an error rather than a new, empty marker.
    const Result<int> descriptor = openLocked(path, O_RDWR);
    if (!descriptor) {
        return descriptor.error();
    }
    return RecordingMarker(*descriptor, path);
}

Result<RecordingMarkerInfo> RecordingMarker::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileSystemError(FileSystemError::Kind::read, path, file.errorString());
    }
    // Malformed JSON, or an object cut off at the size limit, gives an empty object, whose missing
    // startTime then fails the check below.
    const QJsonObject object = QJsonDocument::fromJson(file.read(largestMarker)).object();
    RecordingMarkerInfo info;
    info.title = object.value(QStringLiteral("title")).toString();
    info.startTime = QDateTime::fromString(object.value(QStringLiteral("startTime")).toString(), Qt::ISODateWithMs);
    info.baseName = object.value(QStringLiteral("baseName")).toString();
    info.micFile = object.value(QStringLiteral("micFile")).toString();
    info.systemFile = object.value(QStringLiteral("systemFile")).toString();
    info.scope = object.value(QStringLiteral("scope")).toString();
    if (object.value(QStringLiteral("failure")).isString()) info.failure = object.value(QStringLiteral("failure")).toString();
    // Names only: a marker never points outside its folder.
    const auto isPlainName = [](const QString& name) {
        return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
    };
    // A missing title, scope or failure is accepted; the start time and the three names are
    // required.
    if (!info.startTime.isValid() || !isPlainName(info.baseName) || !isPlainName(info.micFile) || !isPlainName(info.systemFile)) {
        return FileSystemError(FileSystemError::Kind::read, path, QStringLiteral("not a recording marker"));
    }
    return info;
}

RecordingMarker::RecordingMarker(RecordingMarker&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{
}

RecordingMarker& RecordingMarker::operator=(RecordingMarker&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

RecordingMarker::~RecordingMarker()
{
    if (m_descriptor >= 0) ::close(m_descriptor); // closing the last descriptor releases the lock
}

Status<> RecordingMarker::releaseAsFailed(const QString& failure)
{
    if (m_descriptor < 0) {
        return Ok{};
    }
    // Read again so that the title, names and scope survive the rewrite. read closes a descriptor
    // of its own, which leaves this lock in place: flock belongs to the open file, not to the
    // process.
    Result<RecordingMarkerInfo> info = read(m_path);
    int reason = 0;
    if (info) {
        info->failure = failure;
        reason = writeAll(m_descriptor, json(*info));
    }
    ::close(m_descriptor); // released: the recording waits to be processed again
    m_descriptor = -1;
    // An unreadable marker keeps its contents, and its lock is released even so.
    if (!info) return info.error();
    if (reason != 0) return FileSystemError(FileSystemError::Kind::write, m_path, systemReason(reason));
    return Ok{};
}

void RecordingMarker::remove()
{
    if (m_descriptor < 0) {
        return;
    }
    QFile::remove(m_path); // while still held, so nobody takes it up in between
    ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace kelvra
