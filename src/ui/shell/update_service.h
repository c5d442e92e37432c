#pragma once

#include "ui/shell/updater.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvra {

// Keeps a downloaded update from restarting the program while a meeting is recorded or processed.
// Asked by the updater whether to postpone the relaunch: not busy -> install now; busy -> keep the
// install action and check again every 2 seconds until not busy, then install. A newer question
// cancels an earlier wait; the waiting loop holds the service weakly and ends with it.
//
// Use (main thread): construct once (it starts the updater at once), then
//   updateService.setIsBusy([&appState] { return appState.isBusyForUpdate(); });
// `sleep` exists for tests, which step the waiting loop without waiting 2 s per step.
class UpdateService : public QObject {
    Q_OBJECT
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr std::chrono::milliseconds idleCheckInterval{2000};

    explicit UpdateService(std::unique_ptr<Updater> updater = std::make_unique<DistributionPackageUpdater>(),
                           Sleep sleep = {}, QObject* parent = nullptr);
    ~UpdateService() override;

    void setIsBusy(std::function<bool()> isBusy) { m_isBusy = std::move(isBusy); }

    // The program's version (QCoreApplication::applicationVersion(), which the programs set from
    // the build), or "0.0.0" when it has none.
    static QString currentVersion();

    // The updater's question: postpone the relaunch that installs an update?
    bool shouldPostponeRelaunch(Updater::InstallAction installNow);

    // An install action is being held until the program is idle.
    bool hasDeferredRelaunch() const { return static_cast<bool>(m_deferredRelaunch); }

private:
    struct WaitToken {
        bool cancelled = false;
    };

    bool busy() const { return m_isBusy && m_isBusy(); }
    void waitUntilIdleToInstall();
    static QCoro::Task<> waitingLoop(QPointer<UpdateService> self, std::shared_ptr<WaitToken> token, Sleep sleep);

    std::unique_ptr<Updater> m_updater;
    Sleep m_sleep;
    std::function<bool()> m_isBusy;
    Updater::InstallAction m_deferredRelaunch;
    std::shared_ptr<WaitToken> m_waitToken;
};

} // namespace kelvra
