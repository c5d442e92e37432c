#pragma once

#include <QString>

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra {

// A failure as a value: every subsystem's error type converts to it, keeping its domain, its case
// and the user-facing description, so callers can both show it and test which case it was.
class Error {
public:
    Error() = default;
    Error(QString domain, int code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)) {}

    // Any error enumeration value with `static constexpr const char* domain`, `kind()` and `description()`.
    template <typename E>
        requires requires(const E& e) {
            { e.description() } -> std::convertible_to<QString>;
            e.kind();
            E::domain;
        }
    Error(const E& e) // NOLINT(google-explicit-constructor): errors convert implicitly by design
        : m_domain(QString::fromLatin1(E::domain)), m_code(static_cast<int>(e.kind())), m_description(e.description()) {}

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& description() const { return m_description; }

    template <typename E>
    bool is(typename E::Kind kind) const {
        return m_domain == QLatin1String(E::domain) && m_code == static_cast<int>(kind);
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
};

// A value or an error; the shape of std::expected, which the compilers we support do not all ship.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result() requires std::is_default_constructible_v<T> : m_state(std::in_place_index<0>) {}
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {} // NOLINT
    Result(E error) requires(!std::is_same_v<T, E>) : m_state(std::in_place_index<1>, std::move(error)) {} // NOLINT
    template <typename Other>
        requires(std::is_convertible_v<Other, E> && !std::is_convertible_v<Other, T> && !std::is_same_v<std::decay_t<Other>, E>)
    Result(const Other& error) : m_state(std::in_place_index<1>, E(error)) {} // NOLINT

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { assert(hasValue()); return std::get<0>(m_state); }
    const T& value() const& { assert(hasValue()); return std::get<0>(m_state); }
    T&& value() && { assert(hasValue()); return std::get<0>(std::move(m_state)); }
    T valueOr(T fallback) const { return hasValue() ? std::get<0>(m_state) : std::move(fallback); }

    const E& error() const { assert(!hasValue()); return std::get<1>(m_state); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> m_state;
};

// Success without a value.
struct Ok {
    friend bool operator==(Ok, Ok) = default;
};
template <typename E = Error>
using Status = Result<Ok, E>;

} // namespace kelvra
