#include "core/net/ipv4_proxy.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "core/net/loopback_origin.hpp"
#include "core/net/proxy_rules.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::Answering;
using testing::LoopbackOrigin;
using testing::OriginConnection;
using testing::OriginRequest;
using testing::RawConnection;
using testing::RawResponse;
using testing::Reply;

int PortOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// One proxied request on its own connection.
RawResponse Through(const IPv4Proxy& proxy, const std::string& requestHead, const std::string& body = "") {
    RawConnection client(PortOf(proxy.URL()));
    client.Send(requestHead + "\r\n" + body);
    return client.ReadAnswer(requestHead.starts_with("HEAD "));
}

std::string GetHead(const std::string& target, const std::string& extraLines = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: ignored\r\nConnection: close\r\n" + extraLines;
}

std::string Connect(const std::string& authority) {
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

LoopbackOrigin::Handler Echo() {
    return [](OriginConnection& connection) {
        while (true) {
            const std::string received = connection.ReadSome();
            if (received.empty() || !connection.Send(received)) return;
        }
    };
}

TEST(ProxyRulesTest, DestinationKeepsIPv4AndNamesAndRefusesTheRest) {
    const std::string self = "127.0.0.1:4000";
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1:80", "127.0.0.1:80"},
        {"media.example:8080", "media.example:8080"},
        {"[::ffff:127.0.0.1]:81", "[::ffff:127.0.0.1]:81"},
        {"[::1]:80", "IPv4 required"},
        {"[2001:db8::1]:443", "IPv4 required"},
        {"127.0.0.1", "Invalid target"},
        {":80", "Invalid target"},
        {"host:", "Invalid target"},
        {"::1:80", "Invalid target"},
        {"[::1]", "Invalid target"},
        {"127.0.0.1:4000", "Proxy loop"},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target);
        try {
            EXPECT_EQ(destination(target, self), expected);
        } catch (const DestinationRefused& refused) {
            EXPECT_EQ(refused.what(), expected);
        }
    }
}

TEST(ProxyRulesTest, TunnelTargetAddsPort443) {
    const std::pair<std::string, std::string> cases[] = {{"media.example", "media.example:443"},
                                                         {"media.example:8443", "media.example:8443"},
                                                         {"[::1]", "[::1]:443"},
                                                         {"::1", "[::1]:443"},
                                                         {"127.0.0.1", "127.0.0.1:443"}};
    for (const auto& [authority, expected] : cases) EXPECT_EQ(tunnelTarget(authority), expected) << authority;
}

TEST(ProxyRulesTest, StripProxyHeadersRemovesHopByHopAndNamedHeaders) {
    HttpHeaders headers;
    for (const char* name : {"Connection", "Proxy-Connection", "Proxy-Authorization", "Proxy-Authenticate",
                             "Keep-Alive", "TE", "Trailer", "Transfer-Encoding", "Upgrade"}) {
        headers.Add(name, "x");
    }
    headers.Set("Connection", "keep-alive, X-Hop ,x-other");
    headers.Add("Connection", "X-Third");
    for (const char* name : {"x-hop", "X-Other", "X-Third", "X-Kept", "Content-Length"})
        headers.Add(name, "1");
    stripProxyHeaders(headers);
    std::vector<std::string> left;
    for (const auto& [name, value] : headers) left.push_back(name);
    EXPECT_EQ(left, (std::vector<std::string>{"X-Kept", "Content-Length"}));
}

TEST(IPv4ProxyTest, LibcurlGetsThroughTheProxy) {
    LoopbackOrigin origin(Answering([](const OriginRequest& request) {
        return Reply(200, "origin saw " + request.method + " " + request.target);
    }));
    auto proxy = NewIPv4Proxy();
    ASSERT_TRUE(proxy->URL().starts_with("http://127.0.0.1:"));

    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, origin.Url("/lib").c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy->URL().c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "origin saw GET /lib");
}

TEST(IPv4ProxyTest, RefusalsAnswerWithTheirStatusAndText) {
    LoopbackOrigin origin(Answering([](const OriginRequest&) { return Reply(200, "reached"); }));
    LoopbackOrigin v6(Answering([](const OriginRequest&) { return Reply(200, "reached"); }), "::1");
    auto proxy = NewIPv4Proxy();
    const std::string proxyAddress = proxy->URL().substr(7);
    const std::string unusedPort = [] {
        LoopbackOrigin closedSoon([](OriginConnection&) {});
        return std::to_string(closedSoon.Port());
    }();
    struct Case {
        std::string head;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {GetHead(origin.Url("/"), "Origin: http://127.0.0.1:1234\r\n"), 403, "Forbidden\n"},
        {"PUT " + origin.Url("/") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n", 405,
         "Method not allowed\n"},
        {GetHead("/relative"), 400, "Invalid proxy request\n"},
        {GetHead("https://127.0.0.1:" + std::to_string(origin.Port()) + "/"), 400, "Invalid proxy request\n"},
        {GetHead("http://user:pw@" + origin.HostPort() + "/"), 400, "Invalid proxy request\n"},
        {GetHead(v6.Url("/")), 502, "IPv4 connection unavailable\n"},
        {GetHead("http://" + proxyAddress + "/"), 502, "IPv4 connection unavailable\n"},
        {GetHead("http://127.0.0.1:" + unusedPort + "/"), 502, "IPv4 connection unavailable\n"},
        {GetHead("http://[::ffff:127.0.0.1]:" + std::to_string(origin.Port()) + "/"), 200, "reached"},
        {GetHead(origin.Url("/"), "X-Large: " + std::string(40'000, 'a') + "\r\n"), 431,
         "431 Request Header Fields Too Large"},
        {GetHead(origin.Url("/")), 200, "reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const auto answer = Through(*proxy, c.head);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(v6.Connections(), 0);
}

TEST(IPv4ProxyTest, TunnelRefusalsAndMappedAddress) {
    LoopbackOrigin echo(Echo());
    LoopbackOrigin v6(Echo(), "::1");
    auto proxy = NewIPv4Proxy();
    const std::string port = std::to_string(echo.Port());
    const std::pair<std::string, int> cases[] = {{"[::1]:" + std::to_string(v6.Port()), 502},
                                                 {proxy->URL().substr(7), 502},
                                                 {"[::ffff:127.0.0.1]:" + port, 200},
                                                 {"127.0.0.1:" + port, 200}};
    for (const auto& [authority, status] : cases) {
        SCOPED_TRACE(authority);
        RawConnection client(PortOf(proxy->URL()));
        client.Send(Connect(authority));
        const auto answer = client.ReadAnswer(true);
        EXPECT_EQ(answer.status, status);
        if (status == 200) {
            client.Send("ping");
            EXPECT_EQ(client.ReadExactly(4), "ping");
        }
    }
    EXPECT_EQ(v6.Connections(), 0);
}

TEST(IPv4ProxyTest, GetWithoutPortGoesToPort80) {
    auto proxy = NewIPv4Proxy();
    std::unique_ptr<LoopbackOrigin> port80;
    try {
        port80 = std::make_unique<LoopbackOrigin>(
            Answering([](const OriginRequest& request) { return Reply(200, "port 80 " + request.target); }),
            "127.0.0.1", 80);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "port 80 cannot be taken on this machine";
    }
    EXPECT_EQ(Through(*proxy, GetHead("http://127.0.0.1/path")).body, "port 80 /path");
    port80.reset();
    EXPECT_EQ(Through(*proxy, GetHead("http://127.0.0.1/path")).status, 502);
}

TEST(IPv4ProxyTest, ConnectWithoutPortGoesToPort443) {
    auto proxy = NewIPv4Proxy();
    std::unique_ptr<LoopbackOrigin> port443;
    try {
        port443 = std::make_unique<LoopbackOrigin>(Echo(), "127.0.0.1", 443);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "port 443 cannot be taken on this machine";
    }
    RawConnection client(PortOf(proxy->URL()));
    client.Send(Connect("127.0.0.1"));
    EXPECT_EQ(client.ReadAnswer(true).status, 200);
    client.Send("through 443");
    EXPECT_EQ(client.ReadExactly(11), "through 443");
}

TEST(IPv4ProxyTest, TwentyFifthRequestIsBusyAtOnce) {
    std::mutex mu;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
    LoopbackOrigin origin([&](OriginConnection& connection) {
        while (connection.Read()) {
            std::unique_lock lock(mu);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            lock.unlock();
            if (!connection.Send(Reply(200, "held"))) return;
        }
    });
    auto proxy = NewIPv4Proxy();
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 24; ++i) {
        clients.push_back(std::make_unique<RawConnection>(PortOf(proxy->URL())));
        clients.back()->Send(GetHead(origin.Url("/hold")) + "\r\n");
    }
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return held == 24; }));
    }
    // A short receive time-out: a queued request would fail here instead of waiting for the release.
    RawConnection late(PortOf(proxy->URL()), 5);
    late.Send(GetHead(origin.Url("/late")) + "\r\n");
    const auto busy = late.ReadAnswer();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "Busy\n");
    {
        std::lock_guard lock(mu);
        released = true;
        changed.notify_all();
    }
    for (auto& client : clients) EXPECT_EQ(client->ReadAnswer().body, "held");
    EXPECT_EQ(Through(*proxy, GetHead(origin.Url("/after"))).body, "held");
}

TEST(IPv4ProxyTest, HeadersNamedInConnectionStopAtTheProxyBothWays) {
    OriginRequest seen;
    LoopbackOrigin origin(Answering([&](const OriginRequest& request) {
        seen = request;
        return Reply(200, "ok",
                     {"Connection: X-Back", "X-Back: origin-only", "X-Stay: 1", "Keep-Alive: timeout=5"});
    }));
    auto proxy = NewIPv4Proxy();
    const auto answer =
        Through(*proxy, "GET " + origin.Url("/") +
                            " HTTP/1.1\r\nHost: x\r\nConnection: close, X-Hop\r\nX-Hop: client-only\r\n"
                            "X-Keep: 1\r\nProxy-Authorization: Basic eDp5\r\n");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(seen.has("X-Keep"));
    EXPECT_FALSE(seen.has("X-Hop"));
    EXPECT_FALSE(seen.has("Connection"));
    EXPECT_FALSE(seen.has("Proxy-Authorization"));
    EXPECT_EQ(seen.header("Host"), origin.HostPort());
    EXPECT_TRUE(answer.has("X-Stay"));
    EXPECT_FALSE(answer.has("X-Back"));
    EXPECT_FALSE(answer.has("Keep-Alive"));
}

TEST(IPv4ProxyTest, HeadCarriesStatusAndHeadersWithoutBody) {
    LoopbackOrigin origin(Answering([](const OriginRequest& request) {
        const std::string head = "HTTP/1.1 203 Status\r\nContent-Length: 12345\r\nX-Origin: yes\r\n\r\n";
        return request.method == "HEAD" ? head : Reply(200, "second");
    }));
    auto proxy = NewIPv4Proxy();
    RawConnection client(PortOf(proxy->URL()));
    client.Send("HEAD " + origin.Url("/") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto head = client.ReadAnswer(true);
    EXPECT_EQ(head.status, 203);
    EXPECT_EQ(head.header("Content-Length"), "12345");
    EXPECT_EQ(head.header("X-Origin"), "yes");
    // The next bytes on the kept connection are the next answer, not a body.
    client.Send(GetHead(origin.Url("/")) + "\r\n");
    const auto next = client.ReadAnswer();
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "second");
}

TEST(IPv4ProxyTest, BodiesStreamBothWaysInBoundedChunks) {
    std::string uploaded;
    std::string download(200'000, 'd');
    for (std::size_t i = 0; i < download.size(); i += 97) download[i] = static_cast<char>('a' + i % 26);
    LoopbackOrigin origin([&](OriginConnection& connection) {
        const auto request = connection.Read();
        if (!request) return;
        uploaded = request->body;
        // No length: the proxy must frame the body for its client itself.
        connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + download);
    });
    auto proxy = NewIPv4Proxy();
    const std::string chunkedUpload = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    const auto answer =
        Through(*proxy,
                "POST " + origin.Url("/up") +
                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n",
                chunkedUpload);
    EXPECT_EQ(uploaded, "hello world");
    EXPECT_EQ(answer.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(answer.body == download);
    for (std::size_t at = 0; at < answer.rawBody.size();) {
        const std::size_t lineEnd = answer.rawBody.find("\r\n", at);
        const std::size_t size = std::stoul(answer.rawBody.substr(at, lineEnd - at), nullptr, 16);
        EXPECT_LE(size, 32768u);
        at = lineEnd + 2 + size + 2;
    }
}

TEST(IPv4ProxyTest, OriginBodyThatBreaksOffIsNotPassedOnAsComplete) {
    LoopbackOrigin origin([](OriginConnection& connection) {
        connection.Read();
        connection.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    });
    auto proxy = NewIPv4Proxy();
    RawConnection client(PortOf(proxy->URL()));
    client.Send(GetHead(origin.Url("/")) + "\r\n");
    const auto answer = client.ReadAnswer();
    EXPECT_EQ(answer.body, "first");
    EXPECT_EQ(answer.rawBody.find("0\r\n\r\n"), std::string::npos)
        << "a truncated body ended like a complete one";
}

TEST(IPv4ProxyTest, CloseEndsOpenTunnelsAndIsFinal) {
    LoopbackOrigin echo(Echo());
    auto proxy = NewIPv4Proxy();
    const int port = PortOf(proxy->URL());
    RawConnection client(port, 5);
    client.Send(Connect(echo.HostPort()));
    ASSERT_EQ(client.ReadAnswer(true).status, 200);
    client.Send("ping");
    ASSERT_EQ(client.ReadExactly(4), "ping");
    RawConnection idle(port, 5);  // a kept connection with no request yet

    proxy->Close();
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(idle.ClosedByPeer());
    proxy->Close();
    EXPECT_THROW(RawConnection{port}, std::runtime_error);
}

}  // namespace
}  // namespace vornex
