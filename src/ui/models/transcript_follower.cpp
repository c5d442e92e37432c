/*
 * Turns the view's geometry reports into a following state and signals QML when that state visibly
 * changes. A new viewport height is only stored here; the next content frame report uses it.
 */
#include "ui/models/transcript_follower.h"

namespace kelvra {

TranscriptFollower::TranscriptFollower(bool allowsUserScrolling, QObject* parent)
    : QObject(parent), m_allowsUserScrolling(allowsUserScrolling)
{
}

void TranscriptFollower::setViewportHeight(double height)
{
    if (height != m_viewportHeight) {
        m_viewportHeight = height;
        Q_EMIT changed();
    }
}

void TranscriptFollower::contentFrameChanged(double minY, double maxY)
{
    TranscriptAutoScrollState next = m_state;
    next.contentFrameChanged({minY, maxY}, m_viewportHeight, m_allowsUserScrolling);
    update(next);
}

void TranscriptFollower::resumeFollowing()
{
    TranscriptAutoScrollState next = m_state;
    next.followsLatest = true;
    update(next);
}

void TranscriptFollower::update(const TranscriptAutoScrollState& next)
{
    // Compared before m_state is overwritten. Frame reports that leave followsLatest alone are
    // stored without a signal, so scrolling does not make bindings run each time.
    const bool visibleChange = next.followsLatest != m_state.followsLatest;
    m_state = next;
    if (visibleChange) Q_EMIT changed();
}

} // namespace kelvra
