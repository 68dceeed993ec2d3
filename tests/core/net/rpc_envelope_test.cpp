/*
 * Checks both directions of the RPC envelope: DecodeEnvelope turns a request body into a method
 * and arguments or throws Error, and AnswerCall runs a callable and turns its result or exception
 * into one line of JSON. The tests share no state.
 */
#include "core/net/rpc_envelope.hpp"

#include <gtest/gtest.h>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

// Absent or null fields get defaults, an empty method and "{}", while a field of the wrong type
// refuses the whole body. Unknown keys and text after the first JSON value are ignored.
TEST(RPCEnvelopeTest, DecodesMethodAndArguments) {
    struct Case {
        std::string body;
        std::string method;
        std::string args;  // encoded; empty when the body must be refused
    } cases[] = {
        {R"({"method":"boot"})", "boot", "{}"},
        {R"({"method":"boot","args":null})", "boot", "{}"},
        {R"({"method":"play","args":{"id":"7","resume":true},"extra":1})", "play",
         R"({"id":"7","resume":true})"},
        {R"({"args":{}})", "", "{}"},
        {R"({"method":"boot"} {"method":"other"})", "boot", "{}"},
        {R"({"method":null})", "", "{}"},
        {R"({"method":1})", "", ""},
        {R"({"method":"boot","args":"x"})", "", ""},
        {R"({"method":"boot","args":[]})", "", ""},
        {R"("boot")", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        if (c.args.empty()) {
            EXPECT_THROW(DecodeEnvelope(c.body), Error);
            continue;
        }
        RPCCall call = DecodeEnvelope(c.body);
        EXPECT_EQ(call.method, c.method);
        EXPECT_EQ(EncodeJSON(call.args), c.args);
    }
}

TEST(RPCEnvelopeTest, AnswersCarryExactlyOneKeyAndALineFeed) {
    EXPECT_EQ(AnswerCall([] { return Value{{"ok", true}}; }), "{\"result\":{\"ok\":true}}\n");
    EXPECT_EQ(AnswerCall([] { return Value(); }), "{\"result\":null}\n");
    EXPECT_EQ(AnswerCall([]() -> Value { throw Error("PIN_REQUIRED"); }), "{\"error\":\"PIN_REQUIRED\"}\n");
    EXPECT_EQ(AnswerCall([]() -> Value { throw Error("<b>&</b>"); }),
              "{\"error\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"}\n");
}

// The text of an Error reaches the viewer as it is; the exceptions thrown here are replaced by
// fixed French sentences, so internal details such as "SHA-256 failed" stay out of the answer.
TEST(RPCEnvelopeTest, TheViewerNeverReadsTheSystemsEnglish) {
    const auto errorOf = [](const std::function<Value()>& call) {
        return Text(ParseJSON(AnswerCall(call))["error"]);
    };
    EXPECT_EQ(errorOf([]() -> Value { throw Canceled(); }), "Opération annulée.");
    EXPECT_EQ(errorOf([]() -> Value { throw DeadlineExceeded(); }),
              "Le serveur met trop de temps à répondre. Réessayez dans un instant.");
    EXPECT_EQ(errorOf([]() -> Value { throw std::runtime_error("SHA-256 failed"); }),
              "Une erreur est survenue.");
    EXPECT_EQ(errorOf([]() -> Value { throw std::bad_alloc(); }), "Une erreur est survenue.");
    // An int does not derive from std::exception, so this case needs a catch-all handler.
    EXPECT_EQ(errorOf([]() -> Value { throw 42; }), "Une erreur est survenue.");
}

}  // namespace
}  // namespace vornex
