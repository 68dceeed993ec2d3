#pragma once
// What a failed read or write of the program's own files tells the viewer: French, what to do, and
// neither the system's English nor the user's paths.

#include <string>
#include <system_error>

namespace vornex {

// The text for a failure with system error `error` while writing, or reading.
std::string DiskErrorText(std::error_code error, bool writing);
// Throws Error with that text.
[[noreturn]] void ThrowDiskError(std::error_code error, bool writing = true);

}  // namespace vornex
