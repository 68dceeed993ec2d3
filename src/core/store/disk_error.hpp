#pragma once
// What a failed read or write of the program's own files tells the viewer: French, what to do, and
// neither the system's English nor the user's paths.

#include <string>

namespace vornex {

// The text for a failure with system error `code` (an errno value) while writing, or reading.
std::string DiskErrorText(int code, bool writing);
// Throws Error with that text.
[[noreturn]] void ThrowDiskError(int code, bool writing = true);

}  // namespace vornex
