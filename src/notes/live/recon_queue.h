#pragma once

#include "notes/live/live_recon_running.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <memory>

namespace kelvra {

// Runs the link lookups that a note-writing agent asks for, in the background, at most
// `maxConcurrent` at a time, and keeps what they find until the live notes session takes it.
//
// Each entity is looked up at most once per recording: a request's key is its entity, lower-cased
// and trimmed of blanks and tabs; empty keys are dropped, and a key counts as seen from the moment
// it is accepted by either entry point, whether or not its lookup finds anything. Only web links
// (http or https with a dotted host) are kept.
//
// cancel() is final: nothing is accepted, stored or returned afterwards. Lookups already running
// are not interrupted (each ends by its own time-out at the latest) but their results are dropped.
//
// An actor on the main thread: state changes only between awaits. Lookups hold the queue weakly,
// so it may be destroyed while they run.
class ReconQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultMaxConcurrent = 3;

    explicit ReconQueue(std::shared_ptr<LiveReconRunning> runner, int maxConcurrent = defaultMaxConcurrent, QObject* parent = nullptr);

    // Accepts the new requests and starts lookups while fewer than maxConcurrent run; the rest
    // wait and start as running ones end. Results appear in resolved().
    void enqueue(const QVector<ReconRequest>& requests);
    // Accepts the new requests and looks them up in chunks of maxConcurrent, each chunk waited for
    // whole; returns the web links found, in the order the lookups of a chunk finished. Results
    // are not stored in resolved(). Empty once cancelled.
    QCoro::Task<QVector<ResolvedLink>> enqueueAndWait(QVector<ReconRequest> requests);
    void cancel();

    // All links found so far and not yet taken; the list is empty afterwards.
    QVector<ResolvedLink> takeResolved();

    bool isStopped() const { return m_stopped; }
    int activeCount() const { return m_active; }
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

    // The dedupe key of an entity: lower-cased, blanks and tabs trimmed from both ends.
    static QString dedupeKey(const QString& entity);
    // http or https (any case) with a host that contains a dot.
    static bool isValidLink(const QString& url);

Q_SIGNALS:
    // A background lookup ended (stored or not); for observers such as tests.
    void lookupFinished();

private:
    QVector<ReconRequest> accept(const QVector<ReconRequest>& requests);
    void pump();
    void store(const ResolvedLink& link);
    static QCoro::Task<> lookUp(QPointer<ReconQueue> self, std::shared_ptr<LiveReconRunning> runner, ReconRequest request);

    std::shared_ptr<LiveReconRunning> m_runner;
    int m_maxConcurrent;
    QSet<QString> m_seen;
    QVector<ResolvedLink> m_resolved;
    QVector<ReconRequest> m_waiting;
    int m_active = 0;
    bool m_stopped = false;
};

} // namespace kelvra
