/*
 * Turns a request body into a method name with its arguments, and the outcome of running a call
 * into one line of JSON. Decoding rejects bad input by throwing Error, whereas answering hands a
 * failure back as text under another key.
 */
#include "core/net/rpc_envelope.hpp"

#include "core/base/errors.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnexpectedFailure = "Une erreur est survenue.";

std::string envelope(std::string_view key, const Value& value) {
    ValueMap answer;
    answer.emplace(std::string(key), value);
    std::string out = EncodeJSON(Value(std::move(answer)));
    out.push_back('\n');
    return out;
}

}  // namespace

RPCCall DecodeEnvelope(std::string_view body) {
    Value document = ParseFirstJSON(body);
    RPCCall call{.method = {}, .args = Value::EmptyMap()};
    // A body that is JSON null counts as an empty call, with an empty method and an empty args
    // map.
    if (document.isNull()) return call;
    if (!document.isMap()) throw Error("envelope is not an object");
    const Value& method = document["method"];
    if (method.isString())
        call.method = method.string();
    else if (!method.isNull())
        throw Error("method is not a text");
    const Value& args = document["args"];
    if (args.isMap())
        call.args = args;
    else if (!args.isNull())
        throw Error("args is not an object");
    return call;
}

std::string AnswerCall(const std::function<Value()>& call) {
    try {
        // Encoding happens inside the try as well, so a result that fails to encode is also
        // answered as an error.
        return envelope("result", call());
    } catch (const std::exception& failure) {
        return envelope("error", Value(failure.what()));
    } catch (...) {
        return envelope("error", Value(kUnexpectedFailure));
    }
}

}  // namespace vornex
