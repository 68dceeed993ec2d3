#pragma once
// The envelope of the page's remote calls: {method, args} in, {result} or {error} out.

#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace vornex {

struct RPCCall {
    std::string method;
    Value args;  // always a map
};

// Throws Error when the body does not start with an envelope: not JSON, `method` not a text or
// `args` not an object. Whatever follows the first JSON value is ignored.
RPCCall DecodeEnvelope(std::string_view body);

// Runs the call and encodes its answer; the one place where errors become the `error` text: an
// Error's own text, French ones for an ended context, a general one for anything else.
std::string AnswerCall(const std::function<Value()>& call);

}  // namespace vornex
