#pragma once

#include "ui/presentation/transcript_follow.h"

#include <QObject>

namespace kelvra {

// One live transcript view's following state for QML: the view reports its content frame and
// viewport height, and asks whether to scroll to the newest line.
class TranscriptFollower : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool allowsUserScrolling READ allowsUserScrolling CONSTANT)
    Q_PROPERTY(bool followsLatest READ followsLatest NOTIFY changed)
    Q_PROPERTY(bool showsLatestButton READ showsLatestButton NOTIFY changed)
    Q_PROPERTY(double viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY changed)
public:
    explicit TranscriptFollower(bool allowsUserScrolling, QObject* parent = nullptr);

    bool allowsUserScrolling() const { return m_allowsUserScrolling; }
    bool followsLatest() const { return m_state.followsLatest; }
    bool showsLatestButton() const { return m_state.showsLatestButton(m_allowsUserScrolling); }
    double viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(double height);

    // The content's top and bottom in the view's coordinates (top = -scroll offset).
    Q_INVOKABLE void contentFrameChanged(double minY, double maxY);
    Q_INVOKABLE bool shouldScrollToLatest() const { return m_state.shouldScrollToLatest(m_allowsUserScrolling); }
    // "Latest" was pressed.
    Q_INVOKABLE void resumeFollowing();

Q_SIGNALS:
    void changed();

private:
    void update(const TranscriptAutoScrollState& next);

    bool m_allowsUserScrolling;
    double m_viewportHeight = 0;
    TranscriptAutoScrollState m_state;
};

} // namespace kelvra
