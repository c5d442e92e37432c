/*
 * Gives the audio code one exit for its log lines; a sink replaces the application log, so no line
 * goes to both.
 */
#include "audio/audio_log.h"

#include "base/logger.h"

namespace kelvra {

void logAudioEvent(const AudioLogSink& sink, const QString& category, const QString& message)
{
    if (sink) {
        sink(category, message);
    } else {
        KelvraLogger::log(category, message);
    }
}

} // namespace kelvra
