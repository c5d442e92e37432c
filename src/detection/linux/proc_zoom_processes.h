#pragma once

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
class ProcZoomProcesses final : public ZoomProcessSource {
public:
    static constexpr int kYoungScans = 3;
    static constexpr int kFullCheckEvery = 30;

    // `procRoot` is for tests.
    explicit ProcZoomProcesses(QString procRoot = QStringLiteral("/proc"));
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

    QString m_procRoot;
    int m_rootFd = -1;
    std::unordered_map<qint64, Known> m_known;
    quint64 m_scans = 0;
};

} // namespace kelvra
