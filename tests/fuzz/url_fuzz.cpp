// libFuzzer target for the URL parser: any text parses or is refused, and an origin read again is
// the same origin (the host is never decoded twice).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/net/url.hpp"

using namespace vornex;

namespace {

void check(const std::string& text) {
    if (const auto parts = ParseUrl(text)) {
        if (parts->scheme.empty() || parts->host.empty()) std::abort();
        (void)ServerKey(*parts);
        (void)MappedIPv4(parts->host);
    }
    const std::string origin = OriginOf(text);
    if (!origin.empty() && OriginOf(origin) != origin) std::abort();
}

}  // namespace

// curl is not instrumented: the input is also tried as the authority of an address, so that
// most inputs reach its host parsing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    check("http://" + text);
    check("p://" + text + "/");
    return 0;
}
