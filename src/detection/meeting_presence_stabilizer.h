#pragma once

namespace kelvra {

// Smooths the per-poll "is there a meeting" answer: a meeting starts after startConfirmations
// positive polls in a row and ends after endConfirmations negative polls in a row.
struct MeetingPresenceStabilizer {
    enum class Transition { none, started, ended };

    static constexpr int startConfirmations = 2;
    static constexpr int endConfirmations = 5;

    bool isInMeeting = false;
    int positiveObservations = 0; // current run of positive polls while not in a meeting
    int negativeObservations = 0; // current run of negative polls while in a meeting

    Transition observe(bool meetingPresent);
    // Out of the meeting with both runs cleared.
    void reset();
};

} // namespace kelvra
