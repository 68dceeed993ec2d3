#pragma once

#include <string>

namespace vornex {

// Opens a link, or a file given by its absolute path, with the user's default application for it.
// Throws Error with the text for the user when that is impossible.
void OpenExternal(const std::string& target);

}  // namespace vornex
