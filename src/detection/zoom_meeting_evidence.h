#pragma once

#include "detection/zoom_window_snapshot.h"

#include <QString>
#include <QVector>

// Whether the Zoom client's windows show a meeting, and what the meeting is called. Pure functions
// over the windows of one poll, front to back; titles are compared trimmed and in lower case.
namespace kelvra::ZoomMeetingEvidence {

// Raised windows count only for the screen-share markers; everything else looks at normal
// (layer 0) windows at least this large, and a meeting window is at least kMeetingWidth x
// kMeetingHeight unless its title names the meeting.
constexpr double kMinimumCandidateSide = 40;
constexpr double kMeetingWidth = 480;
constexpr double kMeetingHeight = 300;

// The title trimmed of white space and line breaks at both ends, in lower case.
QString normalized(const QString& title);

bool indicatesMeeting(const QVector<ZoomWindowSnapshot>& windows);

// The largest normal window whose title is neither generic nor a screen-share notice, its title
// trimmed; "Zoom Meeting" when there is none.
QString bestMeetingTitle(const QVector<ZoomWindowSnapshot>& windows);

// The windows as the log shows them: "Zoom Meeting [1440x900 l0], (untitled) [64x64 l0]".
QString describe(const QVector<ZoomWindowSnapshot>& windows);

} // namespace kelvra::ZoomMeetingEvidence
