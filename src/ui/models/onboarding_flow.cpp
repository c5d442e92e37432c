/*
 * Moves through the first-run steps by an index and announces each change of its own or of
 * AppState with one signal. While a permission request runs, m_requesting blocks both back() and
 * forward().
 */
#include "ui/models/onboarding_flow.h"

#include "app/app_coordinator.h"
#include "transcription/engines/transcription_state.h"

#include <QPointer>

namespace kelvra {

OnboardingFlow::OnboardingFlow(AppCoordinator& coordinator, QObject* parent) : QObject(parent), m_coordinator(coordinator)
{
    connect(&m_coordinator.appState(), &AppState::changed, this, &OnboardingFlow::changed);
}

QStringList OnboardingFlow::steps() const
{
    return {QStringLiteral("Welcome"), QStringLiteral("Notes"), QStringLiteral("Permissions"), QStringLiteral("Audio"), QStringLiteral("Finish")};
}

QString OnboardingFlow::forwardLabel() const
{
    if (m_step == finish) return m_askingForModel ? QStringLiteral("Finish without it") : QStringLiteral("Finish setup");
    if (m_step == permissions && !m_coordinator.appState().permissionsReady()) return QStringLiteral("Grant permissions");
    return QStringLiteral("Continue");
}

void OnboardingFlow::setStep(int step)
{
    if (step == m_step) return;
    m_step = step;
    Q_EMIT changed();
}

void OnboardingFlow::back()
{
    if (canGoBack() && !m_requesting) setStep(m_step - 1);
}

void OnboardingFlow::restart()
{
    m_askingForModel = false;
    setStep(welcome);
}

void OnboardingFlow::forward()
{
    if (m_requesting) return;
    if (m_step == finish) {
        // The question comes once: the first call sets the flag and stays on this step, the second
        // completes set-up without the model.
        if (!m_askingForModel && m_coordinator.appState().transcription().selectedModelNotDownloaded()) {
            m_askingForModel = true;
            Q_EMIT changed();
            return;
        }
        m_coordinator.startup().completeOnboarding();
        return;
    }
    if (m_step != permissions || m_coordinator.appState().permissionsReady()) {
        setStep(m_step + 1);
        return;
    }
    m_requesting = true;
    Q_EMIT changed();
    [](QPointer<OnboardingFlow> self) -> QCoro::Task<> {
        co_await self->m_coordinator.startup().requestOnboardingPermissions();
        // The flow may be destroyed during the wait, so no member is touched before this check.
        if (!self) co_return;
        self->m_requesting = false;
        Q_EMIT self->changed();
        // The step is checked again because restart() ignores m_requesting and may have returned
        // to the first step meanwhile.
        if (self->m_step == permissions && self->m_coordinator.appState().permissionsReady()) self->setStep(permissions + 1);
    }(this);
}

} // namespace kelvra
