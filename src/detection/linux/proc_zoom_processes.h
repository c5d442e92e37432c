#pragma once

#include "detection/linux/process_scope.h"
#include "detection/zoom_sources.h"

#include <QString>

#include <sys/types.h>

#include <unordered_map>

namespace kelvra {

// Finds the Zoom client in /proc: the processes whose executable is named `zoom` (by command
// name where the executable cannot be read). Looking at every process costs a system call each,
// so a process is judged when it first appears and then trusted while it lives, except that young
// processes are judged again for a few scans (a launcher script execs the binary under its own
// pid), the Zoom processes at every scan (one that exits leaves a zombie until it is reaped), and
// all of them every kFullCheckEvery scans. A process is recognised by its pid together
// with its /proc entry's inode, which a new process under a reused pid does not share.
//
// Only the processes of `scope` are looked at: a process outside it (its parent chain does not
// reach the scope's ancestor when it is judged) is never taken for Zoom.
class ProcZoomProcesses final : public ZoomProcessSource {
public:
    static constexpr int kYoungScans = 3;
    static constexpr int kFullCheckEvery = 30;
    // Parent links followed to find a process's place in the scope; a longer chain can only be a
    // loop (in a made-up folder) and counts as outside.
    static constexpr int kMaxAncestry = 1024;

    // `procRoot` is for tests.
    explicit ProcZoomProcesses(ProcessScope scope = ProcessScope::everyProcess(), QString procRoot = QStringLiteral("/proc"));
    ~ProcZoomProcesses() override;
    ProcZoomProcesses(const ProcZoomProcesses&) = delete;
    ProcZoomProcesses& operator=(const ProcZoomProcesses&) = delete;

    std::optional<ZoomClient> findZoomClient() override;
    bool isRunning(const ZoomClient& zoom) override;

private:
    struct Known {
        ino_t inode = 0;
        bool zoom = false;
        qint64 sandboxPid = 0;
        int checksLeft = kYoungScans; // judged again at this many more scans
        quint64 seenAtScan = 0;
    };

    bool openRoot();
    Known judge(qint64 pid, ino_t inode) const;
    bool inScope(qint64 pid) const;

    ProcessScope m_scope;
    QString m_procRoot;
    int m_rootFd = -1;
    std::unordered_map<qint64, Known> m_known;
    quint64 m_scans = 0;
};

} // namespace kelvra
