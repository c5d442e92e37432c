/*
 * Finds running Zoom processes by reading /proc through one directory descriptor that is opened on
 * first use and kept. Each scan lists the folder, judges the entries that are new or due again,
 * first by scope and then by executable name, and keeps the verdicts in a map by pid. Entries not
 * met in a scan are dropped at its end. The check whether a client still runs uses the same map to
 * notice a reused pid, so it relies on an earlier scan of the same object. The map and the scan
 * counter have no lock, so calls must not overlap.
 */
#include "detection/linux/proc_zoom_processes.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra {
namespace {

// A pid from a /proc entry name; none for the other entries.
std::optional<qint64> pidOf(const char* name)
{
    if (*name < '1' || *name > '9') {
        return std::nullopt;
    }
    qint64 pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        // The bound is tested before multiplying, so the result stays below about 1.1e13 and
        // cannot overflow.
        if (*c < '0' || *c > '9' || pid > (qint64(1) << 40)) {
            return std::nullopt;
        }
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// Reads a small file below the /proc folder; empty when it cannot be read.
QByteArray readSmall(int rootFd, const QByteArray& path, int limit)
{
    const int fd = ::openat(rootFd, path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray text(limit, '\0');
    const ssize_t n = ::read(fd, text.data(), static_cast<size_t>(limit));
    ::close(fd);
    // A failed read returns -1 and ends up as empty text, for instance when the process exits
    // after the file was opened.
    text.resize(n > 0 ? n : 0);
    return text;
}

// The parent of a process, from its stat line "pid (comm) state ppid ...": the command name may
// hold spaces and parentheses, so the fields are counted from its last ')'.
std::optional<qint64> parentOf(int rootFd, qint64 pid)
{
    const QByteArray stat = readSmall(rootFd, QByteArray::number(pid) + "/stat", 512);
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0) {
        return std::nullopt;
    }
    // For "42 (my (x) app) S 7 42" the rest is " S 7 42"; simplified() drops the leading space, so
    // field 0 is the state "S" and field 1 the parent 7.
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    if (fields.size() < 2) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 parent = fields.at(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(parent) : std::nullopt;
}

} // namespace

ProcZoomProcesses::ProcZoomProcesses(ProcessScope scope, QString procRoot) : m_scope(scope), m_procRoot(std::move(procRoot)) {}

ProcZoomProcesses::~ProcZoomProcesses()
{
    if (m_rootFd >= 0) {
        ::close(m_rootFd);
    }
}

bool ProcZoomProcesses::openRoot()
{
    if (m_rootFd < 0) {
        m_rootFd = ::open(QFile::encodeName(m_procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return m_rootFd >= 0;
}

bool ProcZoomProcesses::inScope(qint64 pid) const
{
    if (!m_scope.ancestor) {
        return true;
    }
    qint64 at = pid;
    for (int step = 0; step < kMaxAncestry; ++step) {
        // The walk begins at the parent, so the ancestor itself is outside its own scope. With
        // ancestor 100 and the chain 300, 200, 100, pid 300 matches at the second step.
        const std::optional<qint64> parent = parentOf(m_rootFd, at);
        if (!parent || *parent <= 0) {
            return false; // gone, or the top of the tree reached
        }
        if (*parent == *m_scope.ancestor) {
            return true;
        }
        at = *parent;
    }
    return false;
}

ProcZoomProcesses::Known ProcZoomProcesses::judge(qint64 pid, ino_t inode) const
{
    Known known;
    known.inode = inode;
    if (!inScope(pid)) {
        return known;
    }
    const QByteArray folder = QByteArray::number(pid);
    char target[4096];
    const ssize_t length = ::readlinkat(m_rootFd, (folder + "/exe").constData(), target, sizeof target - 1);
    std::optional<QString> executable;
    QString command;
    if (length > 0) {
        const QByteArray path(target, length);
        executable = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    } else if (errno == ENOENT) {
        return known; // a kernel thread, or gone already
    } else {
        // Another user's process: its command name is still readable.
        command = QString::fromLocal8Bit(readSmall(m_rootFd, folder + "/comm", 64)).trimmed();
    }
    known.zoom = isZoomClientProcess(executable, command);
    if (known.zoom) {
        // Read only for Zoom processes, to spare the others a file; without a namespace pid in it,
        // the ordinary pid stands in.
        known.sandboxPid = innermostNamespacePid(readSmall(m_rootFd, folder + "/status", 8192)).value_or(pid);
    }
    return known;
}

std::optional<ZoomClient> ProcZoomProcesses::findZoomClient()
{
    if (!openRoot()) {
        return std::nullopt;
    }
    // closedir() also closes the descriptor given to fdopendir(), so the listing gets its own.
    // Opening "." anew also starts at the first entry, where a duplicate of m_rootFd would share
    // its read position.
    const int listFd = ::openat(m_rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return std::nullopt;
    }
    const quint64 scan = ++m_scans;
    const bool fullCheck = scan % kFullCheckEvery == 0;
    ZoomClient zoom;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<qint64> pid = pidOf(entry->d_name);
        if (!pid) {
            continue;
        }
        auto it = m_known.find(*pid);
        if (it == m_known.end() || it->second.inode != entry->d_ino) {
            it = m_known.insert_or_assign(*pid, judge(*pid, entry->d_ino)).first;
        } else if (fullCheck || it->second.checksLeft > 0 || it->second.zoom) {
            // judge() returns a fresh record with the full count, so the old count is carried
            // over. A new process starts at 3 and is judged again at the next three scans, leaving
            // 2, 1 and 0.
            const int checksLeft = it->second.checksLeft;
            it->second = judge(*pid, entry->d_ino);
            it->second.checksLeft = std::max(0, checksLeft - 1);
        }
        // Set for entries that were not judged again too, or the clean-up below would forget them.
        it->second.seenAtScan = scan;
        if (it->second.zoom) {
            zoom.processes.append(ZoomProcess{*pid, it->second.sandboxPid});
        }
    }
    ::closedir(dir);
    // Forget the processes that have gone.
    std::erase_if(m_known, [scan](const auto& entry) { return entry.second.seenAtScan != scan; });
    if (zoom.processes.isEmpty()) {
        return std::nullopt;
    }
    // readdir() promises no order; sorting gives the same list for the same processes.
    std::sort(zoom.processes.begin(), zoom.processes.end(), [](const ZoomProcess& a, const ZoomProcess& b) { return a.pid < b.pid; });
    return zoom;
}

bool ProcZoomProcesses::isRunning(const ZoomClient& zoom)
{
    if (!openRoot()) {
        return false;
    }
    return std::any_of(zoom.processes.begin(), zoom.processes.end(), [this](const ZoomProcess& process) {
        struct stat info {};
        if (::fstatat(m_rootFd, QByteArray::number(process.pid).constData(), &info, 0) != 0) {
            return false;
        }
        // The same process, not a new one under its pid.
        const auto known = m_known.find(process.pid);
        if (known != m_known.end() && known->second.inode != info.st_ino) {
            return false;
        }
        // A process that has exited but not been reaped yet has no executable any more.
        char target[8];
        // Only success matters, so a cut-off target in the tiny buffer is fine. Errors other than
        // ENOENT, such as a refused permission, count as running.
        return ::readlinkat(m_rootFd, (QByteArray::number(process.pid) + "/exe").constData(), target, sizeof target) >= 0 ||
               errno != ENOENT;
    });
}

} // namespace kelvra
