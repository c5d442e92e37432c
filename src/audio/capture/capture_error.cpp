#include "audio/capture/capture_error.h"

namespace kelvra {

QString CaptureError::description() const
{
    switch (m_kind) {
    case Kind::noMicrophone:
        return QStringLiteral("No microphone is available.");
    case Kind::screenCaptureNotAvailable:
        return QStringLiteral("Screen capture is not available.");
    case Kind::zoomNotFound:
        return QStringLiteral("Zoom window audio could not be found.");
    }
    return {};
}

} // namespace kelvra
