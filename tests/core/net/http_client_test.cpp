/*
 * Runs HttpClient against small origins inside the test process and checks limits, timeouts,
 * cancellation, cookies, address choice, redirects, compression and connection reuse. Answering()
 * wraps a function from request to reply, while handlers that take an OriginConnection decide
 * themselves which bytes go out and how long the connection stays open. Send() returns a complete
 * response and Open() a stream to be read piece by piece, so several tests put the same case
 * through both. The exception type matters throughout, since it tells a refused request, a failed
 * transport, a broken body and a cancelled context apart. Handlers capture local variables by
 * reference, so those are declared before the origin that uses them.
 */
#include "core/net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/net/loopback_origin.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::Answering;
using testing::LoopbackOrigin;
using testing::OriginConnection;
using testing::OriginRequest;
using testing::Reply;

HttpRequest Get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// Each call builds its own transport, and with it a separate cookie jar, so a test about anything
// kept between requests has to hold on to one client.
HttpClient NewClient(TransportSettings transport = {}, ClientSettings client = {}) {
    return HttpClient(NewIPv4Transport(std::move(transport)), client);
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The letters step by 7 and shift by one more every 251 bytes: position 251 holds 'q' where
    // the plain step would give 'p'. Bytes 4096 apart therefore always differ, and a dropped or
    // repeated block of that size shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

std::string ChunkedReply(const std::string& body) {
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Pieces of at most 10000 bytes, each headed by its size in hex, so a full one starts with
    // "2710". A body of 100001 bytes ends with a chunk of size 1. An empty body skips the loop and
    // sends only the closing zero chunk. No total length is announced, so the client has to count
    // what arrives.
    for (std::size_t at = 0; at < body.size(); at += 10000) {
        const std::string piece = body.substr(at, 10000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        reply += size + piece + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

TEST(HttpClientTest, BodyOfExactlyTheLimitPassesAndOneMoreByteFails) {
    constexpr std::size_t limit = 100'000;
    struct Case {
        bool chunked;
        std::size_t size;
        bool passes;
    };
    const Case cases[] = {
        {false, limit, true}, {false, limit + 1, false}, {true, limit, true}, {true, limit + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chunked ? "chunked " : "length ") + std::to_string(c.size));
        const std::string body = Pattern(c.size);
        LoopbackOrigin origin(Answering(
            [&](const OriginRequest&) { return c.chunked ? ChunkedReply(body) : Reply(200, body); }));
        const HttpClient client = NewClient();
        if (c.passes) {
            const HttpResponse response = client.Send(Context::Background(), Get(origin.Url()), limit);
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, body);
            EXPECT_EQ(client.Open(Context::Background(), Get(origin.Url()))->ReadAll(limit), body);
        } else {
            EXPECT_THROW(client.Send(Context::Background(), Get(origin.Url()), limit), BodyTooLarge);
            EXPECT_THROW(client.Open(Context::Background(), Get(origin.Url()))->ReadAll(limit), BodyTooLarge);
        }
    }
}

TEST(HttpClientTest, ServerThatNeverAnswersFailsAfterTheResponseHeaderTimeout) {
    // The request is read and the connection then held open, so neither an answer nor a close can
    // end the wait before the timeout does.
    LoopbackOrigin silent([](OriginConnection& connection) {
        connection.Read();
        connection.WaitForClose();
    });
    TransportSettings transport;
    transport.responseHeaderTimeout = 300ms;
    const HttpClient client = NewClient(transport);
    const Context context = Context::Background().WithCancel();
    try {
        client.Send(context, Get(silent.Url()));
        FAIL() << "an answer without headers was accepted";
    } catch (const TransportError& error) {
        EXPECT_STREQ(error.what(), "timeout awaiting response headers");
    }
    // The timeout belongs to the transport and must not cancel the context the caller passed in,
    // which may cover other work.
    EXPECT_FALSE(context.Done());
}

TEST(HttpClientTest, CancellingAbortsTheTransferAtOnceWithTheContextError) {
    // Nothing arrives after the cancellation, so only the wake-up can end the wait early.
    for (const bool headersSent : {false, true}) {
        SCOPED_TRACE(headersSent ? "while reading the body" : "while waiting for headers");
        LoopbackOrigin stalled([&](OriginConnection& connection) {
            connection.Read();
            if (headersSent)
                connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\nfirst bytes");
            connection.WaitForClose();
        });
        const HttpClient client = NewClient();
        const Context context = Context::Background().WithCancel();
        std::atomic<Clock::time_point::rep> cancelledAt{0};
        std::thread canceller([&] {
            std::this_thread::sleep_for(300ms);
            // Stored before Cancel() is called, so the measured delay includes the call itself.
            // The value is atomic because this thread writes it and the test thread reads it.
            cancelledAt = Clock::now().time_since_epoch().count();
            context.Cancel();
        });
        try {
            auto stream = client.Open(context, Get(stalled.Url()));
            char buffer[4096];
            while (stream->Read(buffer, sizeof buffer) > 0) {
            }
            // FAIL() would return from the test here with the canceller still joinable, and
            // destroying such a std::thread ends the whole process. ADD_FAILURE() records the
            // failure and lets the code reach join().
            ADD_FAILURE() << "the body ended instead of the context";
        } catch (const Canceled& error) {
            EXPECT_STREQ(error.what(), "context canceled");
        }
        canceller.join();
        const auto late = Clock::now() - Clock::time_point(Clock::duration(cancelledAt.load()));
        std::printf(
            "returned %lld ms after the cancellation\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(late).count()));
        // Far below curl's own 10 s wait; the aim is 100 ms, loaded machines need slack.
        EXPECT_LT(late, 2s);
    }
}

TEST(HttpClientTest, CookiesSetByOneAnswerAreSentOnTheNextRequest) {
    LoopbackOrigin origin(Answering([](const OriginRequest& request) {
        if (request.target == "/login") return Reply(200, "{}", {"Set-Cookie: session=abc123; Path=/"});
        // The origin echoes the Cookie header, so the body of each later answer shows exactly what
        // the client sent, and an empty body means no cookie.
        return Reply(200, request.header("Cookie"));
    }));
    const HttpClient client = NewClient();
    client.Send(Context::Background(), Get(origin.Url("/login")));
    EXPECT_EQ(client.Send(Context::Background(), Get(origin.Url("/next"))).body, "session=abc123");
    // The streaming copy shares the jar; another transport has its own.
    EXPECT_EQ(client.WithoutTimeout().Send(Context::Background(), Get(origin.Url("/next"))).body,
              "session=abc123");
    EXPECT_EQ(NewClient().Send(Context::Background(), Get(origin.Url("/next"))).body, "");
}

TEST(HttpClientTest, NameWithOnlyAnIPv6AddressIsNotReached) {
    const auto answered = Answering([](const OriginRequest&) { return Reply(200, "reached"); });
    LoopbackOrigin v6(answered, "::1");
    LoopbackOrigin v4(answered, "127.0.0.1");
    TransportSettings transport;
    // Each entry reads name, port and address, and pins the name without a DNS lookup. The IPv4
    // name is requested first as a control: once it is reached, a failure of the IPv6 name cannot
    // be blamed on entries that were ignored.
    transport.fixedAddresses = {"v6only.test:" + std::to_string(v6.Port()) + ":[::1]",
                                "v4name.test:" + std::to_string(v4.Port()) + ":127.0.0.1"};
    const HttpClient client = NewClient(transport);
    const std::string v6Port = std::to_string(v6.Port());

    EXPECT_EQ(
        client.Send(Context::Background(), Get("http://v4name.test:" + std::to_string(v4.Port()) + "/")).body,
        "reached");
    EXPECT_THROW(client.Send(Context::Background(), Get("http://v6only.test:" + v6Port + "/")),
                 TransportError);
    EXPECT_THROW(client.Send(Context::Background(), Get("http://[::1]:" + v6Port + "/")), TransportError);
    // An error alone could also come after dialling; the count shows that no connection was made.
    EXPECT_EQ(v6.Connections(), 0);
}

TEST(HttpClientTest, MappedIPv4LiteralIsDialledOverIPv4) {
    LoopbackOrigin origin(
        Answering([](const OriginRequest& request) { return Reply(200, request.header("Host")); }));
    // The mapped form stands for 127.0.0.1. The connection goes there, but the Host header must
    // keep the literal as the URL has it, with brackets and port.
    const std::string hostPort = "[::ffff:127.0.0.1]:" + std::to_string(origin.Port());
    const HttpResponse response = NewClient().Send(Context::Background(), Get("http://" + hostPort + "/"));
    EXPECT_EQ(response.body, hostPort);
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
    // The status decides what happens to a POST: after a 303 it arrives as a GET without its body,
    // after a 307 the method and body are repeated. With following switched off the 302 itself is
    // the response, not an error.
    LoopbackOrigin origin(Answering([](const OriginRequest& request) {
        if (request.target == "/start") return Reply(302, "", {"Location: /end"});
        if (request.target == "/form") return Reply(303, "", {"Location: /end"});
        if (request.target == "/keep") return Reply(307, "", {"Location: /end"});
        // A body's type must not outlive the body.
        const std::string type = request.method == "GET" ? request.header("Content-Type") : "";
        // A GET that still carried the type of its dropped body would be answered with "GET
        // text/plain" and miss the expected "GET ".
        return Reply(200, request.method + " " + request.body + type);
    }));
    struct Case {
        std::string method;
        std::string path;
        bool follow;
        bool stayOnOrigin;
        int status;
        std::string body;
    };
    const Case cases[] = {{"GET", "/start", true, false, 200, "GET "},
                          {"GET", "/start", false, false, 302, ""},
                          {"POST", "/form", true, false, 200, "GET "},
                          {"POST", "/end", true, false, 200, "POST {\"a\":1}"},
                          // Followed hop by hop on the same origin, with the same method changes.
                          {"GET", "/start", true, true, 200, "GET "},
                          {"GET", "/start", false, true, 302, ""},
                          {"POST", "/form", true, true, 200, "GET "},
                          {"POST", "/keep", true, true, 200, "POST {\"a\":1}"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + (c.stayOnOrigin ? " on its origin" : ""));
        ClientSettings settings;
        settings.followRedirects = c.follow;
        HttpRequest request = Get(origin.Url(c.path));
        request.method = c.method;
        request.redirectsStayOnOrigin = c.stayOnOrigin;
        if (c.method == "POST") {
            request.body = "{\"a\":1}";
            if (c.stayOnOrigin) request.headers.Set("Content-Type", "text/plain");
        }
        const HttpResponse response = NewClient({}, settings).Send(Context::Background(), request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(HttpClientTest, RequestThatStaysOnItsOriginNeverReachesAnother) {
    // A second address makes this a different origin. The 308 would have the request repeated
    // there unchanged, so the exception must come before any connection to it, which the count
    // below confirms.
    LoopbackOrigin other(Answering([](const OriginRequest&) { return Reply(200, "other"); }), "127.0.0.2");
    LoopbackOrigin origin(Answering([&](const OriginRequest& request) {
        if (request.target == "/loop") return Reply(302, "", {"Location: /loop"});
        return Reply(308, "", {"Location: " + other.Url("/")});
    }));
    HttpRequest request = Get(origin.Url("/away"));
    request.redirectsStayOnOrigin = true;
    EXPECT_THROW(NewClient().Send(Context::Background(), request), TransportError);
    EXPECT_THROW(NewClient().Open(Context::Background(), request), TransportError);
    EXPECT_EQ(other.Connections(), 0);
    // Here each hop stays on the same origin, so the origin check alone would let the redirects go
    // on for good.
    request.url = origin.Url("/loop");
    EXPECT_THROW(NewClient().Send(Context::Background(), request), TransportError);  // no endless loop
}

TEST(HttpClientTest, GzipIsDecodedOnlyWhenCompressionIsOn) {
    // The length is given because the data contains zero bytes, and a string built from the bare
    // literal would stop at the first one.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\x00\x00\x4a\x9b"
        "\xb1\x5c"
        "\x0b\x00\x00\x00",
        31);
    LoopbackOrigin origin(Answering([&](const OriginRequest& request) {
        // The origin compresses only for a client that asks. With compression on, the client asks
        // by itself and decodes; with it off, it does not ask. A caller who then adds the header
        // by hand gets the encoded bytes untouched.
        if (request.header("Accept-Encoding").find("gzip") == std::string::npos) return Reply(200, "plain");
        return Reply(200, gzipped, {"Content-Encoding: gzip"});
    }));
    TransportSettings off;
    off.compression = false;
    EXPECT_EQ(NewClient().Send(Context::Background(), Get(origin.Url())).body, "hello, gzip");
    EXPECT_EQ(NewClient(off).Send(Context::Background(), Get(origin.Url())).body, "plain");
    HttpRequest asking = Get(origin.Url());
    asking.headers.Add("Accept-Encoding", "gzip");
    EXPECT_EQ(NewClient(off).Send(Context::Background(), asking).body, gzipped);
}

TEST(HttpClientTest, StreamHandsOverHeadersFirstAndTheWholeBodyInPieces) {
    const std::string body = Pattern(3 * 1024 * 1024 + 17);
    LoopbackOrigin origin(
        Answering([&](const OriginRequest&) { return Reply(200, body, {"X-Kind: stream"}); }));
    // The client is a temporary that is gone after this statement, so the stream has to keep alive
    // whatever it needs.
    auto stream = NewClient().Open(Context::Background(), Get(origin.Url()));
    EXPECT_EQ(stream->Status(), 200);
    EXPECT_EQ(stream->Headers().Get("x-kind"), "stream");
    std::string received;
    char buffer[32768];
    while (const std::size_t length = stream->Read(buffer, sizeof buffer)) {
        ASSERT_LE(length, sizeof buffer);
        received.append(buffer, length);
        if (received.size() < 200'000) std::this_thread::sleep_for(1ms);  // let curl run ahead and pause
    }
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
    // Reading again after the end must report the end again, neither blocking nor throwing.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0u);
}

TEST(HttpClientTest, BodyThatBreaksOffIsAReadErrorNotAnEnd) {
    LoopbackOrigin origin([](OriginConnection& connection) {
        connection.Read();
        // Nine of the announced 100 bytes are sent before the handler returns and the connection
        // ends. If Read() reported that as 0, a truncated body would look complete. Open() still
        // succeeds, because the headers arrived whole.
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    });
    const HttpClient client = NewClient();
    EXPECT_THROW(client.Send(Context::Background(), Get(origin.Url())), BodyReadError);
    auto stream = client.Open(Context::Background(), Get(origin.Url()));
    char buffer[256];
    EXPECT_THROW(while (stream->Read(buffer, sizeof buffer) > 0){}, BodyReadError);
}

TEST(HttpClientTest, ABodyThatStopsComingIsCutByTheProgressTimeout) {
    LoopbackOrigin stalled([](OriginConnection& connection) {
        connection.Read();
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx");
        connection.WaitForClose();
    });
    ClientSettings settings;
    settings.stallTimeout = 1s;
    const HttpClient client = NewClient({}, settings);
    // The guard deadline ends the test if the stall goes unnoticed: the context error shows it.
    const Context guard = Context::Background().WithTimeout(20s);
    // Both calls share one 20 s deadline, while each should fail after about 1 s without progress.
    // The guard still being open at the end shows that the stall timeout did the work.
    EXPECT_THROW(client.Send(guard, Get(stalled.Url())), BodyReadError);
    auto stream = client.Open(guard, Get(stalled.Url()));
    char buffer[256];
    EXPECT_THROW(while (stream->Read(buffer, sizeof buffer) > 0){}, BodyReadError);
    EXPECT_FALSE(guard.Done());
}

TEST(HttpClientTest, AReaderThatPausesLongerThanTheProgressTimeoutLosesNothing) {
    const std::string body = Pattern(4'000'000);
    LoopbackOrigin origin(Answering([&](const OriginRequest&) { return Reply(200, body); }));
    ClientSettings settings;
    settings.stallTimeout = 1s;
    const HttpClient client = NewClient({}, settings);
    auto stream = client.Open(Context::Background(), Get(origin.Url()));
    std::string received(1000, '\0');
    // Read() may deliver fewer bytes than asked for, so the string is cut to the real count before
    // the rest is appended.
    received.resize(stream->Read(received.data(), received.size()));
    std::this_thread::sleep_for(2500ms);  // the transfer waits, paused, for its reader
    received += stream->ReadAll();
    EXPECT_EQ(received, body);
}

TEST(HttpClientTest, UnusableRequestsAreRefusedBeforeSending) {
    const HttpClient client = NewClient();
    EXPECT_THROW(client.Send(Context::Background(), Get("not a url")), InvalidRequest);
    // No origin is started in this test, so the requests have to be refused for what they contain:
    // a blank inside the method, or a line break that would turn one header value into two
    // headers.
    HttpRequest badMethod = Get("http://127.0.0.1:9/");
    badMethod.method = "GE T";
    EXPECT_THROW(client.Send(Context::Background(), badMethod), InvalidRequest);
    HttpRequest injected = Get("http://127.0.0.1:9/");
    injected.headers.Add("User-Agent", "agent\r\nX-Injected: 1");
    EXPECT_THROW(client.Send(Context::Background(), injected), InvalidRequest);
    // This URL is well formed, so it is the transport that refuses the scheme, with its own
    // exception type.
    EXPECT_THROW(client.Send(Context::Background(), Get("ftp://127.0.0.1/")), TransportError);
}

TEST(HttpClientTest, KeepsAtMostSixIdleConnectionsPerServer) {
    std::mutex mu;
    std::condition_variable changed;
    int arrived = 0;
    int releaseAt = 0;
    LoopbackOrigin origin([&](OriginConnection& connection) {
        while (connection.Read()) {
            std::unique_lock lock(mu);
            ++arrived;
            changed.notify_all();
            // Holds each answer back until the whole wave has arrived, which forces that many
            // connections to be open at once. Without the wait a quick answer could free its
            // connection for another request of the same wave, and the counts below would vary.
            changed.wait(lock, [&] { return arrived >= releaseAt; });
            // Released before sending, so the other handlers can wake and answer without waiting
            // for this write.
            lock.unlock();
            if (!connection.Send(Reply(200, "ok"))) return;
        }
    });
    const HttpClient client = NewClient();
    const auto wave = [&](int requests) {
        {
            std::lock_guard lock(mu);
            // arrived counts over all waves, so the goal is set relative to it: after two waves of
            // one, the wave of eight waits for 10. The previous wave has been joined by then, so
            // the number is steady.
            releaseAt = arrived + requests;
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < requests; ++i) {
            threads.emplace_back(
                [&] { EXPECT_EQ(client.Send(Context::Background(), Get(origin.Url())).body, "ok"); });
        }
        for (auto& thread : threads) thread.join();
    };
    wave(1);
    wave(1);
    EXPECT_EQ(origin.Connections(), 1);  // reused
    wave(8);
    EXPECT_EQ(origin.Connections(), 8);  // one reused, seven new
    wave(8);
    EXPECT_EQ(origin.Connections(), 10);  // six kept, two new
}

}  // namespace
}  // namespace vornex
