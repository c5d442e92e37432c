#pragma once

#include "audio/capture/system_audio_source.h"

#include <QString>

namespace kelvra {

// Whether the application runs on this machine: its process (when known) is alive, or some process
// has the application's binary as its executable or command name. `procRoot` is for tests.
bool isApplicationRunning(const ApplicationIdentity& application, const QString& procRoot = QStringLiteral("/proc"));

} // namespace kelvra
