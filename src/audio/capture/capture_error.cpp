/*
 * Gives each reason a fixed English sentence.
 */
#include "audio/capture/capture_error.h"

namespace kelvra {

QString CaptureError::description() const
{
    switch (m_kind) {
    case Kind::noMicrophone:
        return QStringLiteral("No microphone is available.");
    case Kind::noOutput:
        return QStringLiteral("There is no audio output to record.");
    case Kind::zoomNotFound:
        return QStringLiteral("Zoom window audio could not be found.");
    }
    // Every enumerator returns above, so empty text comes only from a value outside the
    // enumeration.
    return {};
}

} // namespace kelvra
