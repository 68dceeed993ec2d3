#pragma once

#include <string>

namespace vornex {

// A modal error box titled "VORNEX TV & ZAVORI"; returns when the user closes it. Without a
// display the text goes to standard error.
void Message(const std::string& text);

}  // namespace vornex
