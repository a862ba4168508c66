#pragma once
// A value or the display text of what went wrong; the commands answer that text unchanged.
#include <optional>
#include <string>
#include <utility>

namespace thumbs {

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result fail(std::string text) { return Result(Error{std::move(text)}); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    struct Error {
        std::string text;
    };
    explicit Result(Error e) : error_(std::move(e.text)) {}

    std::optional<T> value_;
    std::string error_;
};

}  // namespace thumbs
