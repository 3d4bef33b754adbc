#pragma once
// The one error type for expected failures: a component call that failed, a missing control,
// a bad parameter. Handlers catch it and report its message with their own prefix.
#include <exception>
#include <string>
#include <utility>

namespace marvessa {

class GeneralError : public std::exception {
public:
    explicit GeneralError(std::wstring message) : message_(std::move(message)) {}
    const std::wstring& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return "marvessa::GeneralError"; }

private:
    std::wstring message_;
};

}  // namespace marvessa
