/*
 * Callers format a line and put it in a mutex-guarded queue; one background thread takes lines out
 * in order and appends each to the log file it names. Two counters, lines queued and lines
 * handled, let flush() wait for the work that was pending when it was called. The thread starts at
 * the first log() or flush() and is joined at static destruction, once the queue is empty.
 */
#include "base/logger.h"

#include "base/paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace kelvra::KelvraLogger {
namespace {

struct PendingLine {
    QString path;
    QByteArray bytes;
};

// Opens without O_CREAT, so an absent file comes back through `missing` and writeLine() can create
// it with private permissions. O_APPEND puts each write at the file's current end.
bool appendToExisting(const QString& path, const QByteArray& bytes, bool& missing)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        missing = (errno == ENOENT);
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        written += n;
    }
    ::close(fd);
    return written == bytes.size();
}

void writeLine(const PendingLine& line)
{
    bool missing = false;
    // Only an absent file goes on to the code below: committing a QSaveFile over an existing log
    // would replace its contents with this one line.
    if (appendToExisting(line.path, line.bytes, missing) || !missing) {
        return;
    }
    // The log does not exist yet: the line becomes the whole file, written atomically.
    QSaveFile file(line.path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // what meetings said, and names: the user's alone
        file.write(line.bytes);
        file.commit();
    }
}

class LogWriter {
public:
    LogWriter() : m_thread([this] { run(); }) {}

    ~LogWriter()
    {
        {
            // Set under the lock, or the worker could miss it between testing its condition and
            // going to sleep.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void enqueue(PendingLine line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(line));
            ++m_enqueued;
        }
        m_wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        // A fixed target, so lines queued later do not prolong the wait: with 5 queued and 3
        // handled it returns once m_written reaches 5.
        const quint64 target = m_enqueued;
        m_drained.wait(lock, [&] { return m_written >= target; });
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "kelvra.app-log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Stopping waits for an empty queue, so lines already queued are still handled.
            if (m_queue.empty() && m_stopping) {
                return;
            }
            PendingLine line = std::move(m_queue.front());
            m_queue.pop_front();
            // Unlocked while writing, so enqueue() does not wait for the disk.
            lock.unlock();
            writeLine(line);
            lock.lock();
            // Counted even if the write failed, or flush() would wait forever.
            ++m_written;
            m_drained.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<PendingLine> m_queue;
    quint64 m_enqueued = 0;
    quint64 m_written = 0;
    bool m_stopping = false;
    // Declared last: the thread starts during construction and uses the members above at once.
    std::thread m_thread;
};

LogWriter& writer()
{
    static LogWriter instance;
    return instance;
}

} // namespace

QString escapedControlCharacters(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            escaped.append(c);
        } else if (c == QLatin1Char('\n')) {
            escaped.append(QLatin1String("\\n"));
        } else if (c == QLatin1Char('\r')) {
            escaped.append(QLatin1String("\\r"));
        } else if (c == QLatin1Char('\t')) {
            escaped.append(QLatin1String("\\t"));
        } else {
            // Two hex digits, padded with zero: BEL becomes \x07.
            escaped.append(QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')));
        }
    }
    return escaped;
}

QString formatLine(const QString& utcTime, const QString& category, const QString& message)
{
    return QLatin1Char('[') + utcTime + QStringLiteral("] [") + category + QStringLiteral("] ") + escapedControlCharacters(message) +
           QLatin1Char('\n');
}

void log(const QString& category, const QString& message)
{
    try {
        const QString time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
        // The path is taken now, so a later change of $HOME does not redirect a queued line.
        writer().enqueue({Paths::appLog(), formatLine(time, category, message).toUtf8()});
    } catch (...) {
        // Logging must never take the caller down.
    }
}

void flush()
{
    try {
        writer().flush();
    } catch (...) {
    }
}

} // namespace kelvra::KelvraLogger
