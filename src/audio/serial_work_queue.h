#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvra {

// One worker thread that runs posted tasks one at a time, in the order they were posted.
class SerialWorkQueue {
public:
    // `label` names the queue; the thread carries it as its name (cut to the 15 characters a
    // Linux thread name can hold).
    explicit SerialWorkQueue(QString label);
    // Runs every task already posted, then stops the thread. Must not run on the queue itself.
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    // Returns at once; `task` runs later on the worker thread.
    void post(std::function<void()> task);
    // Runs `task` on the worker thread after everything posted before it, and waits for it.
    // Must not be called on the queue itself.
    void sync(const std::function<void()>& task);

    // Whether the calling thread is the queue's worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    const QString& label() const { return m_label; }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kelvra
