#include "core/net/http_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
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
    // 0 is not an HTTP status, so a request that could not be sent fails the comparison with an
    // expected one.
    if (!client.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) return 0;
    return ParseResponse(client.ReadAll()).status;
}

int portOf(const HttpListener& listener) {
    std::string address = listener.address();
    return std::stoi(address.substr(address.find(':') + 1));
}

// Holds a request until its context ends, then reports why.
struct WaitingHandler {
    // A promise can be set only once, so one handler object serves a single request. entered lets
    // the test act while the request is running; ended brings back the reason it stopped.
    std::promise<void> entered;
    std::promise<Context::Reason> ended;

    void operator()(LocalRequest& request, ResponseWriter& response) {
        entered.set_value();
        std::mutex mu;
        std::condition_variable never;
        std::unique_lock lock(mu);
        // The predicate is never true and nothing notifies the variable, so only the end of the
        // context can finish this wait.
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
    // Without this wait the client could leave before its request had reached the handler.
    handler.entered.get_future().wait();
    client.Close();
    auto ended = handler.ended.get_future();
    // A bounded wait: a listener that misses the closed connection fails the test instead of
    // hanging it.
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
    // The client stays connected here, so the cancellation comes from close and not from a peer
    // that left.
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
    // No blank line ends this head, so the request never becomes complete and the deadline has to
    // end the connection.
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
    // More than the 300 connections opened below, so none has to make room for another and the
    // deadline alone is tested.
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

// Holds requests to /hold until released; answers "ok" to the rest.
struct HoldingHandler {
    // Guards held and released. One condition variable serves both sides, the test waiting for
    // held to grow and the handlers for released, so each change has to wake all waiters.
    std::mutex mu;
    std::condition_variable changed;
    // Never lowered: waitHeld counts the holds so far, not those still waiting.
    int held = 0;
    bool released = false;

    void operator()(LocalRequest& request, ResponseWriter& response) {
        if (request.path == "/hold") {
            std::unique_lock lock(mu);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        response.write("ok");
    }
    void waitHeld(int count) {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return held >= count; });
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        changed.notify_all();
    }
};

int threadCount() {
    int count = 0;
    // Linux lists each thread of the process as one entry in this directory.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(HttpListenerTest, AtTheCapTheConnectionWaitingLongestForItsFirstRequestMakesRoom) {
    HttpListener::Limits limits;
    limits.maxConnections = 3;
    HttpListener listener(limits);
    HoldingHandler handler;
    listener.start([&](LocalRequest& request, ResponseWriter& response) { handler(request, response); });

    RawConnection kept(portOf(listener), 5);  // answered once, then waiting the longest
    ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Reading the answer makes sure that this connection has its first request behind it before
    // the next one opens.
    ASSERT_EQ(kept.ReadAnswer().status, 200);
    RawConnection silent(portOf(listener), 5);  // never sends a whole head
    ASSERT_TRUE(silent.Send("GET / HTTP/1.1\r\n"));
    RawConnection serving(portOf(listener), 5);
    ASSERT_TRUE(serving.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    handler.waitHeld(1);

    // A fourth connection at a cap of three. kept has been open longer than silent but has had a
    // request answered, and serving is busy, so silent is the one to go.
    EXPECT_EQ(statusOfNewRequest(portOf(listener)), 200);
    EXPECT_TRUE(silent.ClosedByPeer());
    ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(kept.ReadAnswer().status, 200);
    handler.release();
    EXPECT_EQ(serving.ReadAnswer().status, 200);
}

TEST(HttpListenerTest, OnlyWhenEveryConnectionIsServingDoesANewOneHear503) {
    HttpListener::Limits limits;
    limits.maxConnections = 2;
    HttpListener listener(limits);
    HoldingHandler handler;
    listener.start([&](LocalRequest& request, ResponseWriter& response) { handler(request, response); });

    std::list<RawConnection> serving;
    for (int i = 0; i < 2; ++i) {
        serving.emplace_back(portOf(listener), 5);
        ASSERT_TRUE(serving.back().Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // Both requests must be inside the handler first: a connection still waiting for its head
    // could be pushed out, and the new one would be served.
    handler.waitHeld(2);
    RawConnection beyond(portOf(listener), 5);
    ASSERT_TRUE(beyond.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    RawResponse refused = ParseResponse(beyond.ReadAll());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Connection"), "close");

    handler.release();
    for (RawConnection& connection : serving) EXPECT_EQ(connection.ReadAnswer().status, 200);
    // The client still holds both answered connections, so this shows that they stop blocking the
    // cap once they are no longer serving.
    EXPECT_EQ(statusOfNewRequest(portOf(listener)), 200);
}

TEST(HttpListenerTest, AFloodOfSilentConnectionsKeepsThreadsBoundedUntilTheHeaderDeadline) {
    HttpListener::Limits limits;
    limits.headerTimeout = std::chrono::milliseconds(1500);
    HttpListener listener(limits);
    listener.start(answerOk);
    const int before = threadCount();

    std::list<RawConnection> silent;
    for (int i = 0; i < 300; ++i) silent.emplace_back(portOf(listener), 10);
    EXPECT_EQ(statusOfNewRequest(portOf(listener)), 200);
    // Connections waiting for a request hold no thread.
    const int workers = static_cast<int>(limits.workers);
    EXPECT_LE(threadCount(), before + workers + 1);

    // Every flooding connection is closed: pushed out by a later one, or at its deadline.
    for (RawConnection& connection : silent) EXPECT_TRUE(connection.ClosedByPeer());
    int after = threadCount();
    for (int attempt = 0; attempt < 100 && after > before + workers; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = threadCount();
    }
    EXPECT_LE(after, before + workers);
}

TEST(HttpListenerTest, RequestsAreServedWhileLongOnesHoldEveryWorker) {
    HttpListener::Limits limits;
    limits.workers = 1;
    HttpListener listener(limits);
    HoldingHandler handler;
    listener.start([&](LocalRequest& request, ResponseWriter& response) { handler(request, response); });

    std::list<RawConnection> held;
    for (int i = 0; i < 3; ++i) {
        held.emplace_back(portOf(listener), 10);
        ASSERT_TRUE(held.back().Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    handler.waitHeld(3);
    EXPECT_EQ(statusOfNewRequest(portOf(listener)), 200);

    handler.release();
    for (RawConnection& connection : held) {
        EXPECT_EQ(connection.ReadAnswer().status, 200);
        // Kept alive through the park that follows.
        ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(connection.ReadAnswer().body, "ok");
    }
}

TEST(HttpListenerTest, ManyKeptAliveConnectionsShareAFewWorkers) {
    HttpListener::Limits limits;
    limits.workers = 2;
    HttpListener listener(limits);
    listener.start(answerOk);
    const int before = threadCount();

    std::list<RawConnection> clients;
    for (int round = 0; round < 3; ++round) {
        if (round == 0)
            for (int i = 0; i < 100; ++i) clients.emplace_back(portOf(listener), 10);
        for (RawConnection& client : clients) ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        for (RawConnection& client : clients) ASSERT_EQ(client.ReadAnswer().body, "ok");
        // Idle between rounds: parked, holding no thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(threadCount(), before + 3);
    }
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
    // A request within the idle time keeps it: the deadline counts from the last answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(client.ReadAnswer().body, "ok");
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(150));
}

TEST(HttpListenerTest, SlowBodiesAreCut) {
    HttpListener::Limits limits;
    limits.bodyTimeout = std::chrono::milliseconds(300);
    HttpListener listener(limits);
    // 47 of the 50 promised bytes never come, so readBody throws at the deadline. The handler can
    // still answer after that, and PlainError adds a line end to its text.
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

TEST(HttpListenerTest, ADeclaredLengthOverTheLimitIsRefusedBeforeTheBodyIsRead) {
    HttpListener listener(HttpListener::Limits{});
    listener.start([](LocalRequest& request, ResponseWriter& response) {
        try {
            response.write(request.readBody(100));
        } catch (const RequestTooLarge&) {
            TooLarge(response);
        } catch (const Error&) {
            PlainError(response, 400, "cut");
        }
    });

    // No body follows, and the client asked to hear before sending it: no 100 Continue comes.
    RawConnection client(portOf(listener), 10);
    ASSERT_TRUE(
        client.Send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                    "Content-Length: 20000000000\r\n\r\n"));
    RawResponse answer = ParseResponse(client.ReadAll());
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, "Requête trop volumineuse.\n");
}

TEST(HttpListenerTest, ItsOwnRefusalsAreFrench) {
    HttpListener::Limits limits;
    limits.headerBytes = 256;
    HttpListener listener(limits);
    listener.start(answerOk);
    struct Case {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {"GARBAGE\r\n\r\n", 400, "Requête invalide.\n"},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(400, 'a') + "\r\n\r\n", 431,
         "En-têtes de requête trop volumineux.\n"},
        {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400, "Requête invalide.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 20));
        RawConnection client(portOf(listener), 10);
        ASSERT_TRUE(client.Send(c.request));
        RawResponse answer = ParseResponse(client.ReadAll());
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST(HttpListenerTest, KeptAliveConnectionsServeRequestsInTurnAndStream) {
    HttpListener listener(HttpListener::Limits{});
    listener.start([&](LocalRequest& request, ResponseWriter& response) {
        if (request.path == "/stream") {
            response.setHeader("Content-Type", "video/mp2t");
            // No length is set before the first flush, so the parts go out in chunked form.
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
    // Three requests in one write. Reading the first body must take exactly its 3 bytes, because
    // the next head begins right behind them. The last request asks for closing, which lets
    // ReadAll finish.
    ASSERT_TRUE(
        client.Send("POST /a?q=%C3%A9t%C3%A9+x HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                    "GET /b HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string raw = client.ReadAll();
    // Starts at 1 to pass over the first answer's own status line; the bodies do not contain this
    // text, so each hit begins an answer.
    std::size_t second = raw.find("HTTP/1.1", 1);
    std::size_t third = raw.find("HTTP/1.1", second + 1);
    ASSERT_NE(third, std::string::npos) << raw;
    // The query value arrives decoded: %C3%A9 is é in UTF-8, and the plus sign is a space.
    EXPECT_EQ(ParseResponse(raw.substr(0, second)).body, "abc|/a|été x");
    EXPECT_EQ(ParseResponse(raw.substr(second, third - second)).body, "|/b|-");
    auto stream = ParseResponse(raw.substr(third));
    EXPECT_EQ(stream.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(stream.body, "part0part1part2");
}

}  // namespace
}  // namespace vornex
