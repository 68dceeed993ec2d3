#include "core/base/patterns.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

// The patterns are constants: one that does not compile is a build fault, not a run-time condition.
bool verify(const Patterns& compiled) {
    for (const RE2* pattern : {&compiled.commandID, &compiled.digits, &compiled.qualityTag,
                               &compiled.languageTag, &compiled.otherRun, &compiled.yearInTitle}) {
        if (!pattern->ok()) {
            std::fprintf(stderr, "vornex: pattern %s does not compile: %s\n", pattern->pattern().c_str(),
                         pattern->error().c_str());
            std::abort();
        }
    }
    return true;
}

}  // namespace

const Patterns& patterns() {
    static const Patterns compiled;
    [[maybe_unused]] static const bool verified = verify(compiled);
    return compiled;
}

bool IsNumericID(std::string_view text) {
    return RE2::FullMatch(text, patterns().digits);
}

void CheckID(std::string_view text) {
    if (!IsNumericID(text)) throw Error("Identifiant de contenu invalide.");
}

}  // namespace vornex
