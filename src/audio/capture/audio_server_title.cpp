#include "audio/capture/audio_server_title.h"

#include <QRegularExpression>

namespace kelvra {

QString audioServerTitle(const QString& serverName, const QString& serverVersion)
{
    static const QRegularExpression onPipeWire(QStringLiteral("^PulseAudio \\(on PipeWire ([^)]+)\\)$"));
    if (const QRegularExpressionMatch match = onPipeWire.match(serverName); match.hasMatch()) {
        return QStringLiteral("PipeWire %1 through pipewire-pulse (PulseAudio %2 protocol)").arg(match.captured(1), serverVersion);
    }
    if (serverName == QLatin1String("pulseaudio")) {
        return QStringLiteral("PulseAudio ") + serverVersion;
    }
    return serverName + QLatin1Char(' ') + serverVersion;
}

} // namespace kelvra
