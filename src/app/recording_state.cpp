/*
 * Maps a status value to its display text and colour, and a scope to its name. Both switches list
 * each kind without a default, and the returns after them catch values outside the enum.
 */
#include "app/recording_state.h"

namespace kelvra {

QString recordingScopeName(RecordingScope scope)
{
    return scope == RecordingScope::zoom ? QStringLiteral("zoom") : QStringLiteral("systemAudio");
}

QString RecordingState::statusText(int n) const
{
    switch (kind) {
    case Kind::recording:
        // Both values go into one arg call, so a title that contains "%2" is shown as it is
        // instead of taking the count.
        return n < 1 ? QStringLiteral("Recording: ") + meetingTitle
                     : QStringLiteral("Recording: %1 \u2022 %2 processing").arg(meetingTitle, QString::number(n));
    case Kind::processing:
        // The count appears from 2 on: with n = 1 the text stands alone, with n = 3 it gains " (3
        // total)".
        return n < 2 ? text : QStringLiteral("%1 (%2 total)").arg(text, QString::number(n));
    case Kind::error:
        return n < 1 ? QStringLiteral("Error: ") + text : QStringLiteral("Error: %1 \u2022 %2 processing").arg(text, QString::number(n));
    case Kind::idle:
        return n < 1 ? QStringLiteral("Ready \u2014 auto-records Zoom meetings")
                     : QStringLiteral("Processing %1 meeting%2...").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    case Kind::done:
        return n < 1 ? QStringLiteral("Notes saved") : QStringLiteral("Notes saved \u2022 %1 processing").arg(n);
    }
    return {};
}

StatusColor RecordingState::color() const
{
    switch (kind) {
    case Kind::recording: return StatusColor::vermilion;
    case Kind::processing: return StatusColor::yellow;
    case Kind::error: return StatusColor::orange;
    case Kind::idle: return StatusColor::secondary;
    case Kind::done: return StatusColor::green;
    }
    return StatusColor::secondary;
}

} // namespace kelvra
