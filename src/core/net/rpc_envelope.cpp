#include "core/net/rpc_envelope.hpp"

#include "core/base/errors.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnexpectedFailure = "Une erreur est survenue.";
// A call ended because the viewer moved on (a newer call replaced it, the page left), or one that
// waited too long: never the contexts' English.
constexpr std::string_view kCanceled = "Opération annulée.";
constexpr std::string_view kTooSlow = "Le serveur met trop de temps à répondre. Réessayez dans un instant.";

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
        return envelope("result", call());
    } catch (const Canceled&) {
        return envelope("error", Value(kCanceled));
    } catch (const DeadlineExceeded&) {
        return envelope("error", Value(kTooSlow));
    } catch (const Error& failure) {
        return envelope("error", Value(failure.what()));
    } catch (...) {
        // The library's own texts (std::bad_alloc, a failed digest) are not for the viewer.
        return envelope("error", Value(kUnexpectedFailure));
    }
}

}  // namespace vornex
