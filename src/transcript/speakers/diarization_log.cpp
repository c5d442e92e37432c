/*
 * Tags diarization messages with their log category and formats numbers for them.
 */
#include "transcript/speakers/diarization_log.h"

#include "base/logger.h"

#include <array>
#include <charconv>

namespace kelvra::DiarizationLog {

void log(const QString& message)
{
    KelvraLogger::log(QStringLiteral("diarization"), message);
}

QString number(double value)
{
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
    // The "n" test covers "nan" and "inf", and "e" covers exponents, so only plain whole numbers
    // such as "10" gain ".0".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace kelvra::DiarizationLog
