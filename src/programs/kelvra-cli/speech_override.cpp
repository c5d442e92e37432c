/*
 * Keeps one shared maker, created on first use, so even start-up code can set it.
 */
#include "speech_override.h"

namespace kelvra::cli {

SpeechServiceMaker& speechServiceOverride()
{
    static SpeechServiceMaker maker;
    return maker;
}

} // namespace kelvra::cli
