// Header fields that come from outside (an upstream image type, an origin's answer) must never shape
// our answers: a field whose name is not a token or whose value could end its line is not sent.

#include <gtest/gtest.h>

#include <atomic>

#include "core/net/http_listener.hpp"
#include "core/net/ipv4_proxy.hpp"
#include "core/net/loopback_origin.hpp"

namespace vornex {
namespace {

using testing::LoopbackOrigin;
using testing::OriginConnection;
using testing::RawConnection;
using testing::RawResponse;

int portOf(const std::string& address) {
    return std::stoi(address.substr(address.rfind(':') + 1));
}

struct Hostile {
    const char* name;
    std::string field;
    std::string value;
    bool throughProxy;  // an origin can send it as it is (CR LF in its bytes simply ends the line)
};

const Hostile kHostile[] = {
    {"CR LF in the value", "X-Type", "a\r\nSet-Cookie: injected=1", false},
    {"bare LF in the value", "X-Type", "a\nSet-Cookie: injected=1", false},
    {"bare CR in the value", "X-Type", "a\rSet-Cookie: injected=1", true},
    // libcurl itself refuses an origin's answer holding NUL.
    {"NUL in the value", "X-Type", std::string("a\0Set-Cookie: injected=1", 24), false},
    {"space in the name", "X injected", "1", true},
    {"separator in the name", "X-Type(injected)", "1", true},
    {"colon in the name", "X-Type: injected", "1", false},
    {"CR LF in the name", "X-Type\r\nSet-Cookie", "injected=1", false},
    {"empty name", "", "injected", false},
};

// The answer's head and the parsed answer; the head must not carry the hostile field in any form.
void expectCleanAnswer(const std::string& raw) {
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    EXPECT_EQ(head.find("injected"), std::string::npos) << head;
    const RawResponse answer = testing::ParseResponse(raw);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("X-Safe"), "kept");
    EXPECT_EQ(answer.body, "ok");
}

TEST(HostileHeadersTest, NeitherTheListenerNorTheProxyWritesThem) {
    HttpListener listener(HttpListener::Limits{});
    std::atomic<std::size_t> row = 0;
    listener.start([&](LocalRequest&, ResponseWriter& response) {
        response.setHeader("X-Safe", "kept");
        const Hostile& hostile = kHostile[row];
        response.setHeader(hostile.field, hostile.value);
        response.write("ok");
    });
    LoopbackOrigin origin([&](OriginConnection& connection) {
        if (!connection.Read()) return;
        const Hostile& hostile = kHostile[row];
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Safe: kept\r\n" + hostile.field + ": " +
                        hostile.value + "\r\nConnection: close\r\n\r\nok");
    });
    auto proxy = NewIPv4Proxy();

    for (row = 0; row < std::size(kHostile); ++row) {
        SCOPED_TRACE(kHostile[row].name);
        {
            RawConnection client(portOf(listener.address()));
            ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
            expectCleanAnswer(client.ReadAll());
        }
        if (kHostile[row].throughProxy) {
            RawConnection client(portOf(proxy->URL()));
            ASSERT_TRUE(
                client.Send("GET " + origin.Url("/a") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
            expectCleanAnswer(client.ReadAll());
        }
    }
}

}  // namespace
}  // namespace vornex
