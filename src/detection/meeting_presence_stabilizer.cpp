/*
 * Turns single yes-or-no polls into started and ended transitions: each answer clears the opposite
 * run, and the state flips once a run reaches its threshold.
 */
#include "detection/meeting_presence_stabilizer.h"

namespace kelvra {

MeetingPresenceStabilizer::Transition MeetingPresenceStabilizer::observe(bool meetingPresent)
{
    if (meetingPresent) {
        negativeObservations = 0;
        if (isInMeeting) {
            return Transition::none;
        }
        if (++positiveObservations < startConfirmations) {
            return Transition::none;
        }
        positiveObservations = 0;
        isInMeeting = true;
        return Transition::started;
    }
    positiveObservations = 0;
    if (!isInMeeting) {
        return Transition::none;
    }
    // With endConfirmations at 5, four negatives in a row give none and the fifth ends the
    // meeting.
    if (++negativeObservations < endConfirmations) {
        return Transition::none;
    }
    negativeObservations = 0;
    isInMeeting = false;
    return Transition::ended;
}

void MeetingPresenceStabilizer::reset()
{
    isInMeeting = false;
    positiveObservations = 0;
    negativeObservations = 0;
}

} // namespace kelvra
