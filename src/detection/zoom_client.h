#pragma once

#include "audio/capture/system_audio_source.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// One process of the running Zoom client.
struct ZoomProcess {
    qint64 pid = 0;
    // The process's own idea of its id. A Flatpak install (us.zoom.Zoom) runs the same `zoom` binary
    // in a process namespace of its own, and its windows and audio streams carry that id; outside a
    // sandbox it equals `pid`.
    qint64 sandboxPid = 0;

    friend bool operator==(const ZoomProcess&, const ZoomProcess&) = default;
};

// The running Zoom client: the processes whose binary is `zoom`, by pid.
struct ZoomClient {
    static constexpr const char* binary = "zoom";

    QVector<ZoomProcess> processes; // never empty

    qint64 mainPid() const { return processes.first().pid; }
    bool hasProcessId(qint64 id) const;
    // Whether a window is the client's: it names one of its processes, or, for a sandboxed client,
    // the sandbox's id of one of them and has Zoom's window class (sandbox ids are small numbers
    // that other sandboxed applications use too).
    bool ownsWindow(qint64 windowPid, const QString& windowClass) const;
    // What the recorder captures for a meeting: the client's audio.
    ApplicationIdentity application() const;

    friend bool operator==(const ZoomClient&, const ZoomClient&) = default;
};

// Whether a process is the Zoom client, from its executable's file name (absent when it cannot be
// read, e.g. another user's process) and its command name.
bool isZoomClientProcess(const std::optional<QString>& executableName, const QString& commandName);

// The process's id in its innermost process namespace, from the text of /proc/<pid>/status
// ("NSpid:\t4711\t2"); none when the line is missing or malformed.
std::optional<qint64> innermostNamespacePid(const QByteArray& statusText);

} // namespace kelvra
