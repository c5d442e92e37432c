#pragma once

#include <QString>

namespace kelvra::DiarizationLog {

// Appends a line to the application log under the category "diarization".
void log(const QString& message);

// A number as log lines write it: the shortest decimal that reads back as the same double, with
// at least one decimal ("10.0", "0.25", "1e-05").
QString number(double value);

} // namespace kelvra::DiarizationLog
