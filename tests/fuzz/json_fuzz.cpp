// libFuzzer target for the JSON reader: any input is read or refused with Error, never more; what
// was read encodes to a text that reads back as the same value, in both number modes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"

using namespace vornex;

namespace {

void roundTrip(std::string_view text, Numbers numbers, bool firstOnly) {
    Value value;
    try {
        value = firstOnly ? ParseFirstJSON(text, numbers) : ParseJSON(text, numbers);
    } catch (const Error&) {
        return;
    }
    const std::string encoded = EncodeJSON(value);
    Value again;
    try {
        again = ParseJSON(encoded, numbers);
    } catch (const Error&) {
        std::abort();  // the encoder wrote what the reader refuses
    }
    if (!(again == value) || EncodeJSON(again) != encoded) std::abort();
    // The lenient readers take any value.
    (void)Text(value);
    (void)Num(value);
    (void)Flag(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Numbers numbers : {Numbers::AsDouble, Numbers::KeepLiteral}) {
        roundTrip(text, numbers, false);
        roundTrip(text, numbers, true);
    }
    return 0;
}
