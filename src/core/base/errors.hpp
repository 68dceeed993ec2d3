#pragma once
// Errors carry the text the user reads; they travel unchanged to the RPC envelope,
// which answers what() in its "error" key.

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornex {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An HTTP answer outside 200–299; callers read Status() (a 401 triggers re-authentication).
class HTTPError : public Error {
public:
    HTTPError(int status, const std::string& message) : Error(message), status_(status) {}
    int Status() const noexcept { return status_; }

private:
    int status_;
};

// The two ways a Context ends; their texts reach the page unchanged.
class ContextError : public Error {
public:
    using Error::Error;
};

class Canceled : public ContextError {
public:
    Canceled() : ContextError("context canceled") {}
};

class DeadlineExceeded : public ContextError {
public:
    DeadlineExceeded() : ContextError("context deadline exceeded") {}
};

// A failed file operation, with the system's text for `code` (an errno value).
[[noreturn]] inline void ThrowFileError(std::string_view operation, const std::filesystem::path& path,
                                        int code) {
    throw Error(std::string(operation) + " " + path.string() + ": " + std::strerror(code));
}

}  // namespace vornex
