/*
 * Turns two channels' segment lists into display turns on a thread pool and emits a result only
 * while it is current. Updates store their lists and go through requestRebuild(), which starts a
 * job or marks one as pending; apply() resumes when the job ends, emits its turns and starts the
 * pending one.
 */
#include "app/live_transcript_preview.h"

#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {

LiveTranscriptPreview::LiveTranscriptPreview(QThreadPool& pool, TurnBuilder build, QObject* parent)
    : QObject(parent), m_pool(pool), m_build(std::move(build))
{
}

QVector<TranscriptTurn> LiveTranscriptPreview::buildTurns(const QVector<TranscriptSegment>& mic, const QVector<TranscriptSegment>& system)
{
    return TranscriptTurnBuilder::build(TranscriptMerger::mergedTranscript(mic, system));
}

void LiveTranscriptPreview::follow(std::optional<QString> id)
{
    m_sessionID = std::move(id);
    m_micSegments.clear();
    m_systemSegments.clear();
    m_speakerIntervals.clear();
    ++m_revision; // drops a rebuild still running
    // m_rebuildRunning is left alone, because a job still on the pool clears it in apply(). Until
    // then an update for the new recording only sets the pending flag, so jobs never overlap.
    m_rebuildPending = false;
    Q_EMIT turnsChanged({});
}

bool LiveTranscriptPreview::release(const QString& id)
{
    if (!follows(id)) {
        return false;
    }
    // The revision stays the same, so a rebuild already running or pending still reaches the
    // screen, while later updates for this id are refused.
    m_sessionID.reset();
    return true;
}

bool LiveTranscriptPreview::update(const QString& id, std::optional<QVector<TranscriptSegment>> mic, std::optional<QVector<TranscriptSegment>> system)
{
    if (!follows(id)) {
        return false;
    }
    if (mic) m_micSegments = std::move(*mic);
    if (system) m_systemSegments = std::move(*system);
    requestRebuild();
    return true;
}

bool LiveTranscriptPreview::updateSpeakers(const QString& id, QVector<DiarizedSpeakerInterval> intervals, QVector<TranscriptSegment> relabelledSystem)
{
    if (!follows(id)) {
        return false;
    }
    m_speakerIntervals = std::move(intervals);
    m_systemSegments = std::move(relabelledSystem);
    requestRebuild();
    return true;
}

void LiveTranscriptPreview::requestRebuild()
{
    ++m_revision;
    // If revision 5 is being built and two updates arrive, the revision becomes 7 and the flag is
    // set; the result for 5 is dropped and one rebuild for 7 follows.
    if (m_rebuildRunning) {
        m_rebuildPending = true;
        return;
    }
    startRebuild();
}

void LiveTranscriptPreview::startRebuild()
{
    m_rebuildRunning = true;
    m_rebuildPending = false;
    // The job captures its own builder and lists and touches no member, so the lists can be
    // replaced while it runs.
    auto rebuild = QtConcurrent::run(&m_pool, [build = m_build, mic = m_micSegments, system = m_systemSegments] { return build(mic, system); });
    apply(QPointer<LiveTranscriptPreview>(this), m_revision, std::move(rebuild));
}

QCoro::Task<> LiveTranscriptPreview::apply(QPointer<LiveTranscriptPreview> self, int revision, QFuture<QVector<TranscriptTurn>> rebuild)
{
    const QVector<TranscriptTurn> turns = co_await rebuild;
    // The preview can be destroyed while the job runs; the guarded pointer is then null and no
    // member may be touched.
    if (!self) {
        co_return;
    }
    self->m_rebuildRunning = false;
    if (self->m_revision == revision) {
        Q_EMIT self->turnsChanged(turns);
        Q_EMIT self->rebuildApplied(revision);
    }
    // else: overtaken by a newer request, which the pending rebuild serves (or dropped by follow()).
    if (self->m_rebuildPending) {
        self->startRebuild();
    }
}

} // namespace kelvra
