#pragma once
// Errors are values: a Result holds either a value or a message saying what went wrong. Both are
// [[nodiscard]]: an error nobody looks at is lost, so a result dropped on purpose says why.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace foundation {

struct Error {
    std::string message;
    int code = 0;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}
    static Result failure(std::string message, int code = 0) { return Result(Error{std::move(message), code}); }

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_v); }
    const T& value() const { return std::get<0>(m_v); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(m_v); }
    const std::string& message() const { return error().message; }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_v;
};

// Result of an operation that yields nothing but can fail.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)) {}
    static Status failure(std::string message, int code = 0) { return Status(Error{std::move(message), code}); }
    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }
    const std::string& message() const { return m_error->message; }

private:
    std::optional<Error> m_error;
};

}  // namespace foundation
