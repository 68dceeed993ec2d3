#pragma once
// The text of a scenario the fake services ship with, for the tests that play real media.

#include <fstream>
#include <sstream>
#include <string>

namespace vornex {

inline std::string BundledScenario(const std::string& name) {
    std::ifstream in(VORNEX_SOURCE_DIR "/tools/fake-services/scenarios/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vornex
