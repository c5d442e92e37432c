/*
 * Holds back an update's relaunch while the program is busy. The updater's question ends in
 * shouldPostponeRelaunch(), which stores the install action and starts a coroutine that sleeps,
 * asks busy() and finally installs. Each wait has its own token, shared with its coroutine, so a
 * newer wait or the destructor can end it.
 */
#include "ui/shell/update_service.h"

#include "base/logger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QPointer>

namespace kelvra {

UpdateService::UpdateService(std::unique_ptr<Updater> updater, Sleep sleep, QObject* parent)
    : QObject(parent), m_updater(std::move(updater)), m_sleep(std::move(sleep))
{
    if (!m_sleep) {
        m_sleep = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
    }
    QPointer<UpdateService> self(this);
    m_updater->start([self](Updater::InstallAction installNow) {
        // With the service gone the answer is false, which lets the updater install at once.
        return self ? self->shouldPostponeRelaunch(std::move(installNow)) : false;
    });
}

UpdateService::~UpdateService()
{
    if (m_waitToken) {
        m_waitToken->cancelled = true;
    }
}

QString UpdateService::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

bool UpdateService::shouldPostponeRelaunch(Updater::InstallAction installNow)
{
    if (!busy()) {
        return false;
    }
    KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Update relaunch postponed until idle"));
    m_deferredRelaunch = std::move(installNow);
    waitUntilIdleToInstall();
    return true;
}

void UpdateService::waitUntilIdleToInstall()
{
    if (m_waitToken) {
        m_waitToken->cancelled = true;
    }
    // The new token must be in place first, because the coroutine runs at once up to its first
    // sleep.
    m_waitToken = std::make_shared<WaitToken>();
    waitingLoop(QPointer<UpdateService>(this), m_waitToken, m_sleep); // runs on by itself
}

QCoro::Task<> UpdateService::waitingLoop(QPointer<UpdateService> self, std::shared_ptr<WaitToken> token, Sleep sleep)
{
    while (true) {
        if (token->cancelled) co_return;
        co_await sleep(idleCheckInterval);
        // Both may have changed during the sleep, so they are checked before self is used.
        if (token->cancelled || !self) co_return;
        if (self->busy()) continue;

        // The members are cleared before install() runs, since it may end the program or ask
        // again.
        Updater::InstallAction install = std::move(self->m_deferredRelaunch);
        self->m_deferredRelaunch = nullptr;
        self->m_waitToken.reset();
        if (install) {
            KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Installing postponed update"));
            install();
        }
        co_return;
    }
}

} // namespace kelvra
