#pragma once

#include "base/result.h"
#include "notes/note_settings.h"
#include "transcription/speech_engine_values.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kelvra {

// Why config.json could not be used.
class ConfigDecodingError {
public:
    static constexpr const char* domain = "ConfigDecodingError";
    enum class Kind { unreadable, tooLarge, invalidJSON, notAnObject, wrongType, unknownCase };

    ConfigDecodingError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

// The settings record stored in ~/kelvra/config.json. A value type; copied freely. What the notes
// of a recording are made with is its NoteSettings part, declared once with its defaults beside the
// notes; the rest belongs to the application.
struct KelvraConfig : NoteSettings {
    WhisperModel whisperModel = WhisperModel::largeTurbo;
    ParakeetModel parakeetModel = ParakeetModel::english;
    std::optional<QString> microphoneDeviceID;
    bool hotkeyEnabled = true;
    std::optional<QString> artifactsRootPath;
    bool hasCompletedOnboarding = false;
    // The desktop program starts with the session (the XDG autostart entry is kept in line with it).
    bool startAtLogin = false;

    friend bool operator==(const KelvraConfig&, const KelvraConfig&) = default;

    // Reads Paths::config(). Never fails: a missing file gives the defaults; an unreadable one is
    // moved aside to config.invalid.json (logged) and gives the defaults.
    static KelvraConfig load();

    // The one-line message of the last load() that set the file aside (absent when none did since
    // the last call), taken once: the programs show it where the user sees it, since every setting,
    // the storage folder included, is back at its default.
    static std::optional<QString> takeSetAsideNotice();

    // The decoding rules on the file's bytes, without touching the disk.
    static Result<KelvraConfig> decode(const QByteArray& bytes, bool environmentDeveloperMode);

    // Pretty-printed JSON, keys sorted, absent optionals left out.
    QByteArray encode() const;

    // What the notes of a recording stopped now are made with: the NoteSettings part, with developer
    // mode also on when the environment asks for it.
    NoteSettings noteSettings() const;

    // KELVRA_DEVELOPER_MODE is "1", "true" or "yes" in any letter case.
    static bool environmentDeveloperMode();

    // Files larger than this are treated as unreadable rather than parsed.
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;
};

} // namespace kelvra
