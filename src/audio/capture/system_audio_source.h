#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace kelvra {

// A running application as the meeting watcher hands it over: its process binary (the Zoom
// client's is "zoom"), optionally the process it found and the name it shows.
struct ApplicationIdentity {
    QString processBinary;
    std::optional<qint64> processId;
    QString displayName;

    friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;
};

// The properties an application's playback stream carries on the audio server.
struct PlaybackStreamOwner {
    QString processBinary;          // application.process.binary
    QString applicationName;        // application.name
    std::optional<qint64> processId; // application.process.id
};

// Whether a playback stream belongs to the application: its process binary is the application's
// binary, or its application name is that binary in any case (clients that set only a name), or it
// comes from the application's process.
bool belongsTo(const PlaybackStreamOwner& owner, const ApplicationIdentity& application);

// What the system channel records: everything the computer plays, or one application's audio.
class SystemAudioSource {
public:
    static SystemAudioSource allSystemAudio() { return SystemAudioSource(std::monostate{}); }
    static SystemAudioSource application(ApplicationIdentity identity) { return SystemAudioSource(std::move(identity)); }

    bool isAllSystemAudio() const { return std::holds_alternative<std::monostate>(m_value); }
    // Null for all system audio.
    const ApplicationIdentity* application() const { return std::get_if<ApplicationIdentity>(&m_value); }

    friend bool operator==(const SystemAudioSource&, const SystemAudioSource&) = default;

private:
    explicit SystemAudioSource(std::variant<std::monostate, ApplicationIdentity> value) : m_value(std::move(value)) {}
    std::variant<std::monostate, ApplicationIdentity> m_value;
};

} // namespace kelvra
