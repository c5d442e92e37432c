/*
 * Formats through one template, so a float gets the shortest digits for float precision: 0.1f
 * gives "0.1".
 */
#include "audio/capture/decimal_text.h"

#include <array>
#include <charconv>

namespace kelvra {
namespace {

template <typename T>
QString format(T value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // Whole numbers come without a point, so 48000 becomes "48000.0"; exponents stay as they are,
    // and the test for 'n' does the same for "inf" and "nan".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace

QString shortestDecimal(double value)
{
    return format(value);
}

QString shortestDecimal(float value)
{
    return format(value);
}

} // namespace kelvra
