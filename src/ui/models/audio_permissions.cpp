/*
 * Presents the application state's latest audio check as the status, texts and rows of the
 * permissions step. The getters read AppState on each call and pass the value through m_changes
 * under the property's name. A change of AppState or of m_checking calls recheck(), which leads to
 * the property signals. check() starts the work and returns at once; the coroutine clears
 * m_checking when it ends.
 */
#include "ui/models/audio_permissions.h"

#include "app/app_coordinator.h"

#include <QPointer>
#include <QVariantMap>

namespace kelvra {

AudioPermissions::AudioPermissions(AppCoordinator& coordinator, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_state(coordinator.appState()), m_changes(*this)
{
    connect(&m_state, &AppState::changed, this, [this] { m_changes.recheck(); });
}

bool AudioPermissions::ready() const { return m_changes.watched("ready", m_state.permissionsReady()); }

QString AudioPermissions::message() const
{
    const std::optional<AudioCaptureCheck>& found = m_state.audioCaptureCheck();
    return m_changes.watched("message", found ? found->summary() : QString());
}

QString AudioPermissions::audioServer() const
{
    const std::optional<AudioCaptureCheck>& found = m_state.audioCaptureCheck();
    QString text = QStringLiteral("Not checked yet");
    // No result yet and a result without a server are different texts: the first keeps "Not
    // checked yet".
    if (found) text = found->server.found ? found->serverName : QStringLiteral("No audio server");
    return m_changes.watched("audioServer", text);
}

QVariantList AudioPermissions::findings() const
{
    const std::optional<AudioCaptureCheck>& found = m_state.audioCaptureCheck();
    const QString pending = m_checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Not checked yet");
    const auto part = [&](const char* name, const QString& title, const AudioCaptureCheck::Part AudioCaptureCheck::*member) {
        // Before the first result all three rows share the pending text and found = false. Once
        // AppState holds a result its parts are shown, even while another check runs.
        const AudioCaptureCheck::Part shown = found ? (*found).*member : AudioCaptureCheck::Part{false, pending};
        return QVariantMap{{QStringLiteral("part"), QString::fromLatin1(name)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("detail"), shown.text},
                           {QStringLiteral("found"), shown.found}};
    };
    const QVariantList list{part("server", QStringLiteral("Audio server"), &AudioCaptureCheck::server),
                            part("microphone", QStringLiteral("Microphone"), &AudioCaptureCheck::microphone),
                            part("systemAudio", QStringLiteral("System audio"), &AudioCaptureCheck::systemAudio)};
    return m_changes.watched("findings", list);
}

void AudioPermissions::setChecking(bool checking)
{
    if (checking == m_checking) return;
    m_checking = checking;
    Q_EMIT checkingChanged();
    m_changes.recheck(); // the findings say "Checking…" until the first check is done
}

void AudioPermissions::check()
{
    // The flag is set before the coroutine starts, so a second call during the check ends here.
    if (m_checking) return;
    setChecking(true);
    // The guard is a parameter, not a capture: parameters live in the coroutine's frame, while the
    // lambda object is gone after this statement. It turns null if the object is destroyed during
    // the wait.
    [](QPointer<AudioPermissions> self) -> QCoro::Task<> {
        co_await self->m_coordinator.startup().requestOnboardingPermissions();
        if (self) self->setChecking(false);
    }(this);
}

} // namespace kelvra
