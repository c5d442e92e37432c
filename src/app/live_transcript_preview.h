#pragma once

#include "transcript/transcript_segment.h"
#include "transcript/transcript_turn.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>
#include <optional>

class QThreadPool;

namespace kelvra {

// The live transcript on screen: which recording it follows, that recording's latest segment list
// of each channel and remote-speaker intervals, and the display turns built from them.
//
// Every update requests a rebuild (echo suppression, merge and turns), which runs on the given
// pool, never on the main thread. One rebuild runs at a time: updates that arrive while one runs
// are folded into one more rebuild of the newest lists afterwards, so a burst costs at most two.
// Each request bumps the revision; a finished rebuild is applied only if its revision is still the
// newest, so an overtaken or dropped rebuild never reaches the screen. Main thread only.
class LiveTranscriptPreview : public QObject {
    Q_OBJECT
public:
    // Builds the turns from both channels' lists; runs on a pool thread.
    using TurnBuilder = std::function<QVector<TranscriptTurn>(const QVector<TranscriptSegment>& mic, const QVector<TranscriptSegment>& system)>;

    // `pool` runs the rebuilds and must outlive the preview.
    explicit LiveTranscriptPreview(QThreadPool& pool, TurnBuilder build = &buildTurns, QObject* parent = nullptr);

    // The merged transcript of both channels (microphone echo suppressed) as display turns.
    static QVector<TranscriptTurn> buildTurns(const QVector<TranscriptSegment>& mic, const QVector<TranscriptSegment>& system);

    // The recording whose updates are taken; absent when none is followed.
    const std::optional<QString>& sessionID() const { return m_sessionID; }
    bool follows(const QString& id) const { return m_sessionID == id; }
    // Starts following `id` (or nothing) from empty lists and no turns; rebuilds still running
    // are dropped.
    void follow(std::optional<QString> id);
    // Stops following `id` if it is followed, keeping what is on screen. Returns whether it was.
    bool release(const QString& id);

    // For the followed recording only (else nothing changes and false is returned): stores each
    // list given and requests a rebuild.
    bool update(const QString& id, std::optional<QVector<TranscriptSegment>> mic, std::optional<QVector<TranscriptSegment>> system);
    // The same for new speaker intervals and the system list relabelled with them.
    bool updateSpeakers(const QString& id, QVector<DiarizedSpeakerInterval> intervals, QVector<TranscriptSegment> relabelledSystem);

    const QVector<TranscriptSegment>& micSegments() const { return m_micSegments; }
    const QVector<TranscriptSegment>& systemSegments() const { return m_systemSegments; }
    const QVector<DiarizedSpeakerInterval>& speakerIntervals() const { return m_speakerIntervals; }
    int revision() const { return m_revision; }

Q_SIGNALS:
    // The turns to show: emptied by follow(), then each applied rebuild's.
    void turnsChanged(const QVector<TranscriptTurn>& turns);
    // A rebuild was applied; `revision` is the request it served.
    void rebuildApplied(int revision);

private:
    void requestRebuild();
    void startRebuild();
    static QCoro::Task<> apply(QPointer<LiveTranscriptPreview> self, int revision, QFuture<QVector<TranscriptTurn>> rebuild);

    QThreadPool& m_pool;
    TurnBuilder m_build;
    std::optional<QString> m_sessionID;
    QVector<TranscriptSegment> m_micSegments;
    QVector<TranscriptSegment> m_systemSegments;
    QVector<DiarizedSpeakerInterval> m_speakerIntervals;
    int m_revision = 0;
    bool m_rebuildRunning = false;
    bool m_rebuildPending = false;
};

} // namespace kelvra
