// libFuzzer target for the page's call envelope: a body is an envelope or refused with Error; the
// answer made for an accepted call is always one JSON object holding its result or its error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/net/rpc_envelope.hpp"

using namespace vornex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    RPCCall call;
    try {
        call = DecodeEnvelope(body);
    } catch (const Error&) {
        return 0;
    }
    if (!call.args.isMap()) std::abort();
    // Echoing the arguments, then failing with the method's name as the error text.
    for (const bool fails : {false, true}) {
        const std::string answer = AnswerCall([&]() -> Value {
            if (fails) throw Error(call.method);
            return call.args;
        });
        Value envelope;
        try {
            envelope = ParseJSON(answer);
        } catch (const Error&) {
            std::abort();
        }
        if (!envelope.isMap() || envelope.contains(fails ? "result" : "error")) std::abort();
        if (fails && !envelope["error"].isString()) std::abort();
    }
    return 0;
}
