#pragma once

#include <functional>

namespace kelvra {

// A software-update mechanism that checks for, downloads and verifies updates by itself. When an
// update is ready it asks whether to postpone the relaunch that installs it, handing over the
// action that installs and relaunches now. Main thread.
class Updater {
public:
    using InstallAction = std::function<void()>;
    // Returns true to postpone: the updater then waits until `installNow` is called.
    // Returns false: the updater installs and relaunches at once.
    using PostponeQuestion = std::function<bool(InstallAction installNow)>;

    virtual ~Updater() = default;
    // Starts checking by itself; `question` is asked for every update that is ready.
    virtual void start(PostponeQuestion question) = 0;
};

// The Linux build's updater: it never offers an update, because the program is updated through
// the distribution's packages like everything else on the machine.
class DistributionPackageUpdater final : public Updater {
public:
    void start(PostponeQuestion) override {}
};

} // namespace kelvra
