#pragma once

#include <QString>

namespace kelvra {

// The audio server as people know it, from the name and version it reports. PulseAudio reports
// "pulseaudio" and its own version; PipeWire's pulse server reports "PulseAudio (on PipeWire 0.3.65)"
// and the PulseAudio version whose protocol it speaks, which is not PipeWire's.
QString audioServerTitle(const QString& serverName, const QString& serverVersion);

// The server's name alone, as the screens show it: "PipeWire", "PulseAudio", or the name it reports.
QString audioServerFamily(const QString& serverName);

} // namespace kelvra
