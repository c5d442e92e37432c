#pragma once

#include <QString>

namespace kelvra::KelvraLogger {

// Appends "[time] [category] message" to ~/kelvra/app.log. The line is formatted on the calling
// thread and written later, in call order, by one background writer; this never blocks on I/O and
// never throws. Write failures lose the line.
void log(const QString& category, const QString& message);

// Waits until every line logged before the call has been written. For tests and orderly exit.
void flush();

// The line as log() writes it, without the time stamp source: "[" time "] [" category "] " message "\n".
// One line, whatever the message holds: its control characters (line breaks, ESC, BEL) are
// written escaped ("\n", "\x1b"), so no message can forge a line or reach a terminal raw.
QString formatLine(const QString& utcTime, const QString& category, const QString& message);
QString escapedControlCharacters(const QString& text);

} // namespace kelvra::KelvraLogger
