/*
 * Limits and de-duplicates link lookups. Both entry points pass their requests through accept(),
 * so they share one set of seen keys. enqueue() feeds a waiting list that pump() drains into
 * detached coroutines, which store valid links until takeResolved() collects them;
 * enqueueAndWait() hands its links straight to the caller. One stop flag, set by cancel(), closes
 * both paths for good.
 */
#include "notes/live/recon_queue.h"

#include "notes/web_link.h"

#include <QPointer>

#include <utility>

namespace kelvra {

// A limit below 1 is raised to 1, since with 0 pump() would start nothing and the chunk loop would
// never advance.
ReconQueue::ReconQueue(std::shared_ptr<LiveReconRunning> runner, int maxConcurrent, QObject* parent)
    : QObject(parent), m_runner(std::move(runner)), m_maxConcurrent(std::max(1, maxConcurrent))
{
}

QString ReconQueue::dedupeKey(const QString& entity)
{
    qsizetype begin = 0;
    qsizetype end = entity.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isBlank(entity.at(begin))) ++begin;
    while (end > begin && isBlank(entity.at(end - 1))) --end;
    return entity.mid(begin, end - begin).toLower();
}

bool ReconQueue::isValidLink(const QString& url) { return WebLink::isValid(url); }

QVector<ReconRequest> ReconQueue::accept(const QVector<ReconRequest>& requests)
{
    QVector<ReconRequest> accepted;
    if (m_stopped) return accepted;
    for (const ReconRequest& request : requests) {
        // The key is marked inside the loop, so doubles within one batch are dropped too: "ABC-7"
        // and " abc-7 " both give "abc-7", and the first one wins.
        const QString key = dedupeKey(request.entity);
        if (key.isEmpty() || m_seen.contains(key)) continue;
        m_seen.insert(key);
        accepted.append(request);
    }
    return accepted;
}

void ReconQueue::enqueue(const QVector<ReconRequest>& requests)
{
    m_waiting += accept(requests);
    pump();
}

void ReconQueue::pump()
{
    while (!m_stopped && m_active < m_maxConcurrent && !m_waiting.isEmpty()) {
        // Counted before the call, because the coroutine starts at once and may finish, and call
        // pump() again, before lookUp() returns.
        ++m_active;
        lookUp(QPointer<ReconQueue>(this), m_runner, m_waiting.takeFirst());
    }
}

QCoro::Task<> ReconQueue::lookUp(QPointer<ReconQueue> self, std::shared_ptr<LiveReconRunning> runner, ReconRequest request)
{
    const std::optional<ResolvedLink> link = co_await runner->resolve(std::move(request));
    // The queue may have been destroyed during the await, so no member is touched before this
    // test.
    if (!self) co_return;
    // The slot is freed before pump() runs, or the next waiting request could not take it.
    --self->m_active;
    if (link) self->store(*link);
    self->pump();
    Q_EMIT self->lookupFinished();
}

void ReconQueue::store(const ResolvedLink& link)
{
    if (m_stopped || !isValidLink(link.url)) return;
    m_resolved.append(link);
}

QCoro::Task<QVector<ResolvedLink>> ReconQueue::enqueueAndWait(QVector<ReconRequest> requests)
{
    const QVector<ReconRequest> accepted = accept(requests);
    QVector<ResolvedLink> collected;
    QPointer<ReconQueue> self(this);
    // The runner is kept by the frame: the queue may go away while a chunk runs.
    const std::shared_ptr<LiveReconRunning> runner = m_runner;
    const int chunkSize = m_maxConcurrent;
    for (qsizetype first = 0; first < accepted.size(); first += chunkSize) {
        // The wait for the previous chunk may have outlasted the queue, or a cancel() may have
        // come during it.
        if (!self || self->m_stopped) co_return QVector<ResolvedLink>{};
        // Each lookup appends when it ends, so the list follows the order the lookups finish in.
        auto finished = std::make_shared<QVector<ResolvedLink>>();
        std::vector<QCoro::Task<>> chunk;
        for (qsizetype i = first; i < std::min(first + chunkSize, accepted.size()); ++i) {
            chunk.push_back([](std::shared_ptr<LiveReconRunning> r, ReconRequest request,
                               std::shared_ptr<QVector<ResolvedLink>> out) -> QCoro::Task<> {
                // (Awaited apart from the condition: g++ 12 resumes wrongly after a co_await inside one.)
                std::optional<ResolvedLink> link = co_await r->resolve(std::move(request));
                if (link && isValidLink(link->url)) out->append(std::move(*link));
            }(runner, accepted.at(i), finished));
        }
        // The lookups of the chunk are already running, so awaiting them one after another takes
        // only as long as the slowest.
        for (QCoro::Task<>& lookup : chunk) {
            co_await lookup;
        }
        collected += *finished;
    }
    if (!self || self->m_stopped) co_return QVector<ResolvedLink>{};
    co_return collected;
}

void ReconQueue::cancel()
{
    m_stopped = true;
    m_waiting.clear();
    m_resolved.clear();
}

QVector<ResolvedLink> ReconQueue::takeResolved()
{
    return std::exchange(m_resolved, {});
}

} // namespace kelvra
