#pragma once

#include <optional>

namespace kelvra {

// The top and bottom of the transcript content in its scroll view's coordinates: scrolling down
// moves the content up (minY falls).
struct TranscriptContentFrame {
    double minY = 0;
    double maxY = 0;
    friend bool operator==(const TranscriptContentFrame&, const TranscriptContentFrame&) = default;
};

// Whether the live transcript follows its newest line, and the content frame last seen.
struct TranscriptAutoScrollState {
    bool followsLatest = true;
    std::optional<TranscriptContentFrame> previousFrame;
    friend bool operator==(const TranscriptAutoScrollState&, const TranscriptAutoScrollState&) = default;

    // The content frame changed. Without user scrolling the view always follows. Otherwise, once
    // the viewport is measured: content ending within 48 points of the viewport's bottom resumes
    // following; content that moved down by more than a point without growing means the user
    // scrolled back, which stops following.
    void contentFrameChanged(const TranscriptContentFrame& frame, double viewportHeight, bool allowsUserScrolling);

    // After new turns or typed text: scroll to the newest line unless the user scrolled away.
    bool shouldScrollToLatest(bool allowsUserScrolling) const { return !allowsUserScrolling || followsLatest; }
    // The "Latest" button shows while the user has scrolled away.
    bool showsLatestButton(bool allowsUserScrolling) const { return allowsUserScrolling && !followsLatest; }
};

} // namespace kelvra
