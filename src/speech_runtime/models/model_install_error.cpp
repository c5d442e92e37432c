/*
 * Turns the kind of an install failure into an English sentence and fits the stored detail into
 * it, so the detail should be a fragment such as a URL, a status number or a library message.
 */
#include "speech_runtime/models/model_install_error.h"

namespace kelvra {

QString ModelInstallError::description() const
{
    switch (m_kind) {
    case Kind::insecureUrl: return QStringLiteral("Refusing to download over an insecure connection: %1").arg(m_detail);
    case Kind::network: return QStringLiteral("Download failed: %1").arg(m_detail);
    case Kind::httpStatus: return QStringLiteral("Download failed: the server answered %1").arg(m_detail);
    case Kind::timedOut: return QStringLiteral("Download timed out (%1)").arg(m_detail);
    case Kind::cancelled: return QStringLiteral("Download cancelled");
    case Kind::unsafeArchive: return QStringLiteral("The model archive is unsafe and was rejected: %1").arg(m_detail);
    case Kind::damagedArchive: return QStringLiteral("The model archive is damaged: %1").arg(m_detail);
    case Kind::fileSystem: return QStringLiteral("Could not store the model: %1").arg(m_detail);
    case Kind::invalidContent: return QStringLiteral("The downloaded model is incomplete: %1").arg(m_detail);
    }
    // Every listed kind has returned by now; a value outside the list falls back to the bare
    // detail.
    return m_detail;
}

} // namespace kelvra
