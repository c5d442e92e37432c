#pragma once

#include <QDateTime>
#include <QString>

namespace kelvra::WhisperLog {

// Appends "[yyyy-MM-dd HH:mm:ss +hhmm] message" to ~/kelvra/whisper.log. Failures are ignored.
void append(const QString& message);
QString formatLine(const QDateTime& localTime, const QString& message);

} // namespace kelvra::WhisperLog
