/*
 * Turns a message into one stamped UTF-8 line before taking a mutex, then creates the folder if
 * needed and appends the line to the log while holding it.
 */
#include "transcription/engines/whisper_log.h"

#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdlib>
#include <mutex>

namespace kelvra::WhisperLog {

QString formatLine(const QDateTime& localTime, const QString& message)
{
    const int offset = localTime.offsetFromUtc();
    // The sign is taken off first so that it appears once: -12600 s gives 210 minutes and -0330,
    // 19800 s gives +0530.
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("[%1 %2] %3\n").arg(localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), zone, message);
}

void append(const QString& message)
{
    static std::mutex mutex; // lines from several services never interleave
    const QByteArray line = formatLine(QDateTime::currentDateTime(), message).toUtf8();
    std::lock_guard lock(mutex);
    QDir().mkpath(Paths::kelvraHome());
    QFile file(Paths::whisperLog());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
        return;
    }
    // When the file cannot be opened for appending, the log is replaced on commit by one holding
    // this line alone.
    QSaveFile whole(Paths::whisperLog());
    if (whole.open(QIODevice::WriteOnly)) {
        whole.write(line);
        whole.commit();
    }
}

} // namespace kelvra::WhisperLog
