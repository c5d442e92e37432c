#pragma once

#include <QString>

#include <functional>

namespace kelvra {

// Where the audio code sends its log lines: (category, message). Empty means the application log
// (KelvraLogger::log); tests pass their own sink to see the lines.
using AudioLogSink = std::function<void(const QString& category, const QString& message)>;

// Sends one line to `sink`, or to the application log when the sink is empty.
void logAudioEvent(const AudioLogSink& sink, const QString& category, const QString& message);

} // namespace kelvra
