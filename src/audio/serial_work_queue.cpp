/*
 * Runs posted tasks on one worker thread. post() appends under the mutex and wakes run(), which
 * takes tasks from the front and calls each with the mutex released, so a task may itself post.
 * sync() is a post plus a wait on a completion flag, and the destructor lets run() empty the queue
 * before joining.
 */
#include "audio/serial_work_queue.h"

#include <QtGlobal>

#include <pthread.h>

namespace kelvra {

// m_thread is declared last, so everything run() uses exists before the worker starts.
SerialWorkQueue::SerialWorkQueue(QString label) : m_label(std::move(label)), m_thread([this] { run(); }) {}

SerialWorkQueue::~SerialWorkQueue()
{
    Q_ASSERT(!isCurrent());
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialWorkQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialWorkQueue::sync(const std::function<void()>& task)
{
    Q_ASSERT(!isCurrent());
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    post([&] {
        task();
        // Signalling under the lock keeps sync() from returning, and destroying doneSignal, before
        // notify_one() has finished.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialWorkQueue::run()
{
    const QByteArray name = m_label.toUtf8().left(15);
    pthread_setname_np(pthread_self(), name.constData());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) {
            return; // stopping, and nothing left to run
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // release what the task captured before taking the lock again
        lock.lock();
    }
}

} // namespace kelvra
