#pragma once
// The message a call fails with, so a table of cases can compare messages in one line.

#include <exception>
#include <string>

namespace vornex::testing {

// The message of what `call` throws, or "(none)" when it returns.
template <class Call>
std::string ErrorOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(none)";
}

}  // namespace vornex::testing
