// Errors are values: every operation that can fail answers a Result.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace pelka {

// What went wrong, coarsely; the text says it exactly. The transport kinds are
// what the transient-error test of recognition looks for.
enum class ErrorKind {
    Other,
    Timeout,  // the exchange ran past its time-out
    Connect,  // no connection could be made
    Send,     // the request could not be sent
    Body,     // a request or response body failed in transit
    Decode,   // the reply body could not be decoded
    Status,   // the server answered with an error status
    Io,       // a file operation failed
    Parse,    // text or a value could not be read as the record it should be
    // A service that holds what is needed has not answered (yet); asking later may succeed.
    Unavailable,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string text;
    // The cause this error wraps, if any (kept so that a caller can look down
    // the chain, as the transient-error test does). Shared so Error stays copyable.
    std::shared_ptr<const Error> cause;

    Error() = default;
    Error(ErrorKind k, std::string t) : kind(k), text(std::move(t)) {}
    explicit Error(std::string t) : text(std::move(t)) {}
    Error(ErrorKind k, std::string t, Error inner)
        : kind(k), text(std::move(t)), cause(std::make_shared<const Error>(std::move(inner))) {}
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }
    Error&& take_error() { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return err_; }
    Error&& take_error() { return std::move(err_); }

private:
    Error err_;
    bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace pelka
