#include "core/net/http_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <thread>

#include "core/support/raw_http.hpp"

namespace vornex {
namespace {

using testing::ParseResponse;
using testing::RawConnection;
using testing::RawResponse;

// Answers "ok" to every request.
void answerOk(LocalRequest&, ResponseWriter& response) {
    response.write("ok");
}

// A new connection's answer to a plain GET, with the connection closed after it.
int statusOfNewRequest(int port) {
    RawConnection client(port, 5);
    if (!client.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) return 0;
    return ParseResponse(client.ReadAll()).status;
}

int portOf(const HttpListener& listener) {
    std::string address = listener.address();
    return std::stoi(address.substr(address.find(':') + 1));
}

// Holds a request until its context ends, then reports why.
struct WaitingHandler {
    std::promise<void> entered;
    std::promise<Context::Reason> ended;

    void operator()(LocalRequest& request, ResponseWriter& response) {
        entered.set_value();
        std::mutex mu;
        std::condition_variable never;
        std::unique_lock lock(mu);
        request.context.Wait(lock, never, [] { return false; });
        ended.set_value(request.context.Why());
        response.write("late");
    }
};

TEST(HttpListenerTest, RequestContextEndsWhenThePeerLeaves) {
    HttpListener listener(HttpListener::Limits{});
    WaitingHandler handler;
    listener.start([&](LocalRequest& request, ResponseWriter& response) { handler(request, response); });

    RawConnection client(portOf(listener));
    ASSERT_TRUE(client.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    handler.entered.get_future().wait();
    client.Close();
    auto ended = handler.ended.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(ended.get(), Context::Reason::Canceled);
}

TEST(HttpListenerTest, CloseEndsRunningRequestsAndReturns) {
    HttpListener listener(HttpListener::Limits{});
    WaitingHandler handler;
    listener.start([&](LocalRequest& request, ResponseWriter& response) { handler(request, response); });
    RawConnection client(portOf(listener));
    ASSERT_TRUE(client.Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
    handler.entered.get_future().wait();
    listener.close();
    EXPECT_EQ(handler.ended.get_future().get(), Context::Reason::Canceled);
    listener.close();  // idempotent
}

TEST(HttpListenerTest, SlowHeadersAreCutAndHugeHeadersRefused) {
    HttpListener::Limits limits;
    limits.headerTimeout = std::chrono::milliseconds(200);
    HttpListener listener(limits);
    std::atomic<int> served = 0;
    listener.start([&](LocalRequest&, ResponseWriter& response) {
        ++served;
        response.write("ok");
    });

    RawConnection slow(portOf(listener));
    ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_TRUE(slow.ClosedByPeer());

    RawConnection huge(portOf(listener));
    ASSERT_TRUE(
        huge.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(70 * 1024, 'a') + "\r\n\r\n"));
    EXPECT_EQ(ParseResponse(huge.ReadAll()).status, 431);
    EXPECT_EQ(served, 0);
}

TEST(HttpListenerTest, SilentConnectionsAreClosedByTheHeaderDeadline) {
    HttpListener::Limits limits;
    limits.headerTimeout = std::chrono::milliseconds(300);
    limits.maxConnections = 400;
    HttpListener listener(limits);
    listener.start(answerOk);

    // None of them sends a byte: the deadline runs from accept.
    std::list<RawConnection> silent;
    for (int i = 0; i < 300; ++i) silent.emplace_back(portOf(listener), 10);
    int closed = 0;
    for (RawConnection& connection : silent) closed += connection.ClosedByPeer();
    EXPECT_EQ(closed, 300);
    EXPECT_EQ(statusOfNewRequest(portOf(listener)), 200);
}

TEST(HttpListenerTest, ConnectionsBeyondTheCapHear503AndTheServerGoesOn) {
    HttpListener::Limits limits;
    limits.maxConnections = 2;
    HttpListener listener(limits);
    listener.start(answerOk);

    auto held = std::make_unique<std::list<RawConnection>>();
    for (int i = 0; i < 2; ++i) {
        held->emplace_back(portOf(listener), 5);
        ASSERT_TRUE(held->back().Send("GET / HTTP/1.1\r\nHost: x\r\n"));  // a head never finished
    }
    RawConnection beyond(portOf(listener), 5);
    ASSERT_TRUE(beyond.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    RawResponse refused = ParseResponse(beyond.ReadAll());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Connection"), "close");

    // Once the held connections go, their places are free again.
    held.reset();
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        status = statusOfNewRequest(portOf(listener));
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
}

TEST(HttpListenerTest, IdleKeptAliveConnectionsAreClosed) {
    HttpListener::Limits limits;
    limits.idleTimeout = std::chrono::milliseconds(200);
    HttpListener listener(limits);
    listener.start(answerOk);

    RawConnection client(portOf(listener), 10);
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    RawResponse answer = client.ReadAnswer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
    EXPECT_TRUE(client.ClosedByPeer());
}

TEST(HttpListenerTest, SlowBodiesAreCut) {
    HttpListener::Limits limits;
    limits.bodyTimeout = std::chrono::milliseconds(300);
    HttpListener listener(limits);
    listener.start([](LocalRequest& request, ResponseWriter& response) {
        try {
            response.write(request.readBody(100));
        } catch (const Error&) {
            PlainError(response, 400, "cut");
        }
    });

    RawConnection client(portOf(listener), 10);
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nabc"));
    RawResponse answer = ParseResponse(client.ReadAll());  // answered, then closed
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "cut\n");
}

TEST(HttpListenerTest, KeptAliveConnectionsServeRequestsInTurnAndStream) {
    HttpListener listener(HttpListener::Limits{});
    listener.start([&](LocalRequest& request, ResponseWriter& response) {
        if (request.path == "/stream") {
            response.setHeader("Content-Type", "video/mp2t");
            for (int i = 0; i < 3; ++i) {
                response.write("part" + std::to_string(i));
                response.flush();
            }
            return;
        }
        response.write(request.readBody(100) + "|" + request.path + "|" +
                       request.queryValue("q").value_or("-"));
    });

    RawConnection client(portOf(listener));
    ASSERT_TRUE(
        client.Send("POST /a?q=%C3%A9t%C3%A9+x HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                    "GET /b HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string raw = client.ReadAll();
    std::size_t second = raw.find("HTTP/1.1", 1);
    std::size_t third = raw.find("HTTP/1.1", second + 1);
    ASSERT_NE(third, std::string::npos) << raw;
    EXPECT_EQ(ParseResponse(raw.substr(0, second)).body, "abc|/a|été x");
    EXPECT_EQ(ParseResponse(raw.substr(second, third - second)).body, "|/b|-");
    auto stream = ParseResponse(raw.substr(third));
    EXPECT_EQ(stream.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(stream.body, "part0part1part2");
}

}  // namespace
}  // namespace vornex
