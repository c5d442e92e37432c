/*
 * Derives display text from the name a server reports: the PipeWire pattern is tried first, then
 * the exact name "pulseaudio", and any other name is used as reported.
 */
#include "audio/capture/audio_server_title.h"

#include <QRegularExpression>

namespace kelvra {
namespace {

// PipeWire's pulse server, with PipeWire's version.
QRegularExpressionMatch pipeWireName(const QString& serverName)
{
    // Group 1 is the text up to the closing parenthesis, so "PulseAudio (on PipeWire 0.3.65)"
    // yields "0.3.65".
    static const QRegularExpression onPipeWire(QStringLiteral("^PulseAudio \\(on PipeWire ([^)]+)\\)$"));
    return onPipeWire.match(serverName);
}

} // namespace

QString audioServerTitle(const QString& serverName, const QString& serverVersion)
{
    if (const QRegularExpressionMatch match = pipeWireName(serverName); match.hasMatch()) {
        // Both values go into one arg() call, so a percent sign in the first is not taken as a
        // placeholder.
        return QStringLiteral("PipeWire %1 through pipewire-pulse (PulseAudio %2 protocol)").arg(match.captured(1), serverVersion);
    }
    if (serverName == QLatin1String("pulseaudio")) {
        return QStringLiteral("PulseAudio ") + serverVersion;
    }
    return serverName + QLatin1Char(' ') + serverVersion;
}

QString audioServerFamily(const QString& serverName)
{
    if (pipeWireName(serverName).hasMatch()) return QStringLiteral("PipeWire");
    if (serverName == QLatin1String("pulseaudio")) return QStringLiteral("PulseAudio");
    return serverName;
}

} // namespace kelvra
