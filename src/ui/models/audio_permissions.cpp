#include "ui/models/audio_permissions.h"

#include "app/app_state.h"

namespace kelvra {

AudioPermissions::AudioPermissions(AppState& state, QObject* parent) : QObject(parent), m_state(state), m_changes(*this)
{
    connect(&m_state, &AppState::changed, this, [this] { m_changes.recheck(); });
}

bool AudioPermissions::ready() const { return m_changes.watched("ready", m_state.permissionsReady()); }
QString AudioPermissions::message() const { return m_changes.watched("message", m_state.permissionSetupMessage().value_or(QString())); }

} // namespace kelvra
