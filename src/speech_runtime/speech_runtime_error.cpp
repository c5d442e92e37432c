/*
 * Turns an error's kind and detail into one sentence for display, with the detail placed where
 * that kind needs it: a reason, a function name or a version mismatch.
 */
#include "speech_runtime/speech_runtime_error.h"

namespace kelvra {

QString SpeechRuntimeError::description() const
{
    // Without a default label, compilers can warn when a new Kind has no message here.
    switch (m_kind) {
    case Kind::notInstalled:
        return QStringLiteral("The speech engine is not installed (%1). Run scripts/install-speech-runtime.").arg(m_detail);
    case Kind::wrongVersion:
        return QStringLiteral("The installed speech engine has the wrong version (%1).").arg(m_detail);
    case Kind::missingFunction:
        return QStringLiteral("The installed speech engine lacks the function %1.").arg(m_detail);
    case Kind::invalidModel:
        return QStringLiteral("The speech model is not usable: %1").arg(m_detail);
    case Kind::modelLoadFailed:
        return QStringLiteral("The speech engine could not load the model: %1").arg(m_detail);
    case Kind::decodingFailed:
        return QStringLiteral("The speech engine returned an unreadable result: %1").arg(m_detail);
    }
    // Reached only if the value matches none of the listed kinds.
    return m_detail;
}

} // namespace kelvra
