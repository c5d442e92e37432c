#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace kelvra {

// The stored string of each case of an enumeration that is saved as text (config.json, logs).
// A feature that owns such an enumeration specialises RawValues with a table of its cases, in the
// order of the cases:
//
//   template <>
//   struct RawValues<Colour> {
//       static constexpr std::array<std::pair<Colour, const char*>, 2> table{{
//           {Colour::red, "red"},
//           {Colour::blue, "blue"},
//       }};
//   };
template <typename E>
struct RawValues;

template <typename E>
QString rawValue(E value)
{
    for (const auto& [item, raw] : RawValues<E>::table) {
        if (item == value) {
            return QString::fromLatin1(raw);
        }
    }
    return {};
}

template <typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto& [item, text] : RawValues<E>::table) {
        if (raw == QLatin1String(text)) {
            return item;
        }
    }
    return std::nullopt;
}

template <typename E>
constexpr auto allCases()
{
    std::array<E, RawValues<E>::table.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = RawValues<E>::table[i].first;
    }
    return cases;
}

} // namespace kelvra
