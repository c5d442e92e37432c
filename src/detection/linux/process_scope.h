#pragma once

#include <QtGlobal>

#include <optional>

namespace kelvra {

// Which processes a /proc scan looks among: every process on the machine (the programs), or only
// the descendants of one process. A test narrows its scans to its own descendants, so that it sees
// the stand-in Zoom clients it started and not a client that happens to run beside it.
struct ProcessScope {
    std::optional<qint64> ancestor; // none: every process

    static ProcessScope everyProcess() { return {}; }
    static ProcessScope descendantsOf(qint64 pid) { return {pid}; }

    friend bool operator==(const ProcessScope&, const ProcessScope&) = default;
};

} // namespace kelvra
