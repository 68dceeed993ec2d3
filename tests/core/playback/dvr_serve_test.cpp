/*
 * Records made-up transport streams into a DVR and checks what it serves back. The first tests
 * push numbered packets through a Feed, start the DVR on it and read through ServeAll or a Reader,
 * so the serials in the body show where a response began, whether it skipped anything and where it
 * ended. The later ones start the DVR from a local HTTP origin and check the error Start throws.
 * Recording and serving run alongside the test, so each step waits for a flush, a recorded point
 * or a folder before the next one depends on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/base/errors.hpp"
#include "core/net/http_client.hpp"
#include "core/net/loopback_origin.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/dvr_fixture.hpp"

namespace vornex {
namespace {

using testing::Feed;
using testing::Reader;
using testing::SerialOf;
using testing::SerialPackets;
using testing::ServeAll;
using testing::ServePath;

// Whole packets that fit in one part, rounded down; it lets the trimming test size its input in
// parts.
constexpr std::uint32_t kPerPart = DVR::kPartBytes / 188;

// Serials of every packet served, checked to be whole packets.
std::vector<std::uint32_t> Serials(const std::string& body) {
    // A non-fatal check, since fatal gtest assertions cannot be used in a function that returns a
    // value.
    EXPECT_EQ(body.size() % 188, 0u);
    std::vector<std::uint32_t> serials;
    // The bound leaves out a partial packet at the end: a body of 400 bytes yields two serials and
    // fails the check above.
    for (std::size_t at = 0; at + 188 <= body.size(); at += 188)
        serials.push_back(SerialOf(body.substr(at, 188)));
    return serials;
}

// Turns the outcome of an action into text, so that one comparison covers both the message and the
// case where nothing was thrown. Exceptions not derived from std::exception pass through.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(DVRServeTest, AtChoosesTheLastPointAtOrBeforeTheMoment) {
    // Points every 400 ms at packets 0, 10, …, 390.
    DVR dvr;
    Feed feed;
    feed.Push(SerialPackets(0, 400));
    feed.End();
    dvr.Start(Context(), feed.Source());
    const std::string path = ServePath(dvr);
    // Without this wait a case could run against a shorter recording, and at=15600 would then
    // start before packet 390.
    ServeAll(dvr, path, "at=999999999");  // returns once everything is recorded
    // Packets are 40 ms apart, so at=5000 falls back to the point at 4800 ms, which is packet 120,
    // and 15599 to 15200 ms, packet 380. Negative moments start at 0 and moments past the end
    // start at the newest point. A value that is missing, not wholly a number or too large for 64
    // bits also starts at 0 instead of being refused.
    const struct {
        std::string query;
        std::uint32_t first;
    } cases[] = {
        {"at=-500", 0},
        {"at=0", 0},
        {"at=399", 0},
        {"at=400", 10},
        {"at=5000", 120},
        {"at=15599", 380},
        {"at=15600", 390},
        {"at=999999999999", 390},
        {"at=abc", 0},
        {"at=12abc", 0},
        {"at=", 0},
        {"", 0},
        {"at=99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        testing::FakeRequest request(path, c.query);
        testing::CapturedResponse response;
        dvr.Serve(request, response);
        response.Finish();
        EXPECT_EQ(response.Status(), 200);
        EXPECT_EQ(response.Header("Content-Type"), "video/mp2t");
        EXPECT_EQ(response.Header("Cache-Control"), "no-store");
        const std::vector<std::uint32_t> serials = Serials(response.Body());
        // Fatal, because front and back on an empty vector are undefined.
        ASSERT_FALSE(serials.empty());
        EXPECT_EQ(serials.front(), c.first);
        EXPECT_EQ(serials.back(), 399u) << "the response runs to the end of the recording";
    }
    // The address names the point served, so that the position counts from the bytes played.
    EXPECT_EQ(dvr.URL("http://127.0.0.1:9", 4200), "http://127.0.0.1:9" + path + "?at=4000");
    // Asking for the URL has already moved the offset: 4200 was rounded down to the point at 4000
    // ms.
    EXPECT_EQ(dvr.Offset(), 4000);
    EXPECT_EQ(dvr.Range().first, 0);
    // The range ends at the start of the newest point, packet 390 at 390 * 40 = 15600 ms, not at
    // the last packet.
    EXPECT_EQ(dvr.Range().last, 15600);
}

// Tables, then packets `0..count-1` of the video pid 0x100: a PCR every 5 packets (40 ms of stream
// per packet), a keyframe every 25 (one a second).
std::string KeyframeStream(std::uint32_t first, std::uint32_t count) {
    // Only the stretch that begins at 0 carries the tables, so a second call continues the same
    // stream without repeating them.
    std::string bytes = first == 0 ? testing::PatPacket(0x1000) + testing::PmtPacket(0x1000, 0x100) : "";
    for (std::uint32_t serial = first; serial < first + count; ++serial) {
        // One packet is 40 ms, or 3600 ticks of the 90 kHz clock, so serial 25 carries 90000
        // ticks, one second.
        std::string packet = testing::TsPacketWith(
            0x100, serial, serial % 5 == 0 ? std::optional<std::int64_t>(serial * 3600) : std::nullopt);
        // Multiples of 25 are multiples of 5 too, so this packet has a PCR and therefore an
        // adaptation field, whose flags are byte 5. In a packet without that field the same write
        // would change its payload.
        if (serial % 25 == 0) {
            packet[1] = static_cast<char>(packet[1] | 0x40);  // a unit starts here
            packet[5] = static_cast<char>(packet[5] | 0x40);  // random access
        }
        bytes += packet;
    }
    return bytes;
}

TEST(DVRServeTest, AKeyframeMakesTheBufferReadyAndEveryStartBeginsWithTablesAndAKeyframe) {
    DVR dvr;
    Feed feed;
    // One keyframe and 360 ms of clock: short of the 800 ms a stream without keyframes waits for.
    feed.Push(KeyframeStream(0, 10));
    // Returns although the stream is still open and short, because the keyframe at 0 is enough to
    // be ready.
    dvr.Start(Context(), feed.Source());
    EXPECT_EQ(dvr.LiveMoment(), 0);
    feed.Push(KeyframeStream(10, 90));  // keyframes at 0, 1000, 2000 and 3000 ms
    feed.End();
    const std::string path = ServePath(dvr);
    ServeAll(dvr, path, "at=0");  // returns once everything is recorded
    // Keyframes fall on packets 0, 25, 50 and 75, and the newest one, 75 * 40 = 3000 ms, is the
    // live moment.
    EXPECT_EQ(dvr.LiveMoment(), 3000);
    const std::string tables = testing::PatPacket(0x1000) + testing::PmtPacket(0x1000, 0x100);
    const struct {
        std::int64_t asked, start;
        std::uint32_t first;
    } cases[] = {{-5, 0, 0}, {0, 0, 0}, {999, 0, 0}, {1000, 1000, 25}, {2500, 2000, 50}, {99999, 3000, 75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // Choosing the address also sets the offset, so the position is known before a single byte
        // is served. Asking for 2500 gives the keyframe at 2000 ms, packet 50.
        const std::string url = dvr.URL("", c.asked);
        EXPECT_EQ(url, path + "?at=" + std::to_string(c.start));
        EXPECT_EQ(dvr.Offset(), c.start) << "the position counts from what is served";
        // The query is cut from the address just built, so the request is the one a player would
        // make with it.
        const std::string body = ServeAll(dvr, path, url.substr(url.find('?') + 1)).second;
        ASSERT_GT(body.size(), tables.size());
        // The stream held the tables once, at its start, yet a response that begins at packet 75
        // must open with them too. For a start at 0 the serials that follow begin at 0, so they
        // are not sent twice.
        EXPECT_EQ(body.substr(0, tables.size()), tables);
        const std::vector<std::uint32_t> serials = Serials(body.substr(tables.size()));
        ASSERT_FALSE(serials.empty());
        EXPECT_EQ(serials.front(), c.first);
        EXPECT_EQ(serials.back(), 99u);
    }
}

TEST(DVRServeTest, WrongAddressesAndAStartingBufferAnswer404) {
    DVR dvr;
    EXPECT_EQ(ServeAll(dvr, "/dvr/", "").first, 404) << "nothing records";
    // A stream without any PCR: the recording runs, but there is no moment to serve yet.
    Feed feed;
    std::promise<std::string> started;
    // Start blocks until the buffer is ready or fails, and this stream never makes it ready, so it
    // needs its own thread while the test sends requests.
    std::thread starter([&] { started.set_value(ErrorOf([&] { dvr.Start(Context(), feed.Source()); })); });
    feed.Push(SerialPackets(1, 400, 1'000'000));
    // Waits up to ten seconds for the folder, the sign that recording has begun and that there is
    // an address to ask for.
    for (int i = 0; i < 2000 && dvr.Folder().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string path = ServePath(dvr);
    // The first entry is the right address, refused because no moment can be served yet; the
    // others are one character short, one too long, without a name, with another name and with
    // something after it. All get the same status and text.
    for (const std::string& wrong : {path, path.substr(0, path.size() - 1), path + "0", std::string("/dvr/"),
                                     "/dvr/" + std::string(48, '0'), path + "/x"}) {
        SCOPED_TRACE(wrong);
        auto [status, body] = ServeAll(dvr, wrong, "at=0");
        EXPECT_EQ(status, 404);
        EXPECT_EQ(body, "Page introuvable.\n");
    }
    // The end of the stream is what makes the blocked Start give up; without it the get below
    // would wait on.
    feed.End();
    EXPECT_EQ(started.get_future().get(), "Ce flux ne fournit pas de tampon MPEG-TS exploitable.");
    starter.join();
    EXPECT_TRUE(dvr.Folder().empty());
}

TEST(DVRServeTest, AReaderFollowsTheLiveEdgeAndEndsWithTheStream) {
    DVR dvr;
    Feed feed;
    feed.Push(SerialPackets(0, 300));
    dvr.Start(Context(), feed.Source());
    Reader reader(dvr, ServePath(dvr), "at=999999");
    // Nothing more may arrive before the reader has chosen its start, or the newest point could
    // lie past packet 290.
    ASSERT_TRUE(reader.response.WaitForFlushes(1));
    feed.Push(SerialPackets(300, 50));
    // Only packets 290 to 299 existed when the reader came, so a body of 50 packets proves that it
    // receives new ones while the stream is still open.
    EXPECT_TRUE(reader.response.WaitForBody(188 * 50));
    feed.Push(SerialPackets(350, 1000));
    feed.End();
    ASSERT_TRUE(reader.WaitFinished());
    const std::vector<std::uint32_t> serials = Serials(reader.response.Body());
    ASSERT_FALSE(serials.empty());
    for (std::size_t i = 1; i < serials.size(); ++i) ASSERT_EQ(serials[i], serials[i - 1] + 1);
    EXPECT_EQ(serials.back(), 1349u);
    EXPECT_EQ(serials.front(), 290u) << "the newest point when the reader came";
}

TEST(DVRServeTest, AFailingProviderEndsTheResponseAfterEverythingRecorded) {
    DVR dvr;
    Feed feed;
    feed.Push(SerialPackets(0, 300));
    dvr.Start(Context(), feed.Source());
    Reader reader(dvr, ServePath(dvr), "at=0");
    feed.Push(SerialPackets(300, 100));
    // The stream breaks off with an error instead of ending, and the reader must still get all 400
    // packets before its response finishes.
    feed.Fail();
    ASSERT_TRUE(reader.WaitFinished());
    const std::vector<std::uint32_t> serials = Serials(reader.response.Body());
    ASSERT_EQ(serials.size(), 400u);
    EXPECT_EQ(serials.back(), 399u);
}

TEST(DVRServeTest, AReaderOvertakenByTrimmingJumpsToTheOldestPart) {
    // With room for a single part's bytes, the five parts pushed later force the first one out.
    DVR dvr(DVR::kPartBytes);
    Feed feed;
    feed.Push(SerialPackets(0, 2000));
    dvr.Start(Context(), feed.Source());
    // All 2000 packets recorded: the newest point is packet 1990's.
    for (int i = 0; i < 2000 && dvr.Range().last < 1990 * 40; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(dvr.Range().last, 1990 * 40);
    // The reader takes the header and one chunk of part 0, then stops reading.
    Reader reader(dvr, ServePath(dvr), "at=0", 2);
    // The reader must have looked up part 0 while it held 2000 packets; pushing earlier could trim
    // the part before it was opened.
    ASSERT_TRUE(reader.response.WaitForFlushes(3));
    feed.Push(SerialPackets(2000, 5 * kPerPart));
    feed.End();
    // Recording, and the trimming that goes with it, has to be over before the reader is released,
    // or it might move on to a part that still exists and never jump.
    ServeAll(dvr, ServePath(dvr), "at=999999999");  // returns once everything is recorded
    reader.response.Release();
    ASSERT_TRUE(reader.WaitFinished());
    // Part 0 was trimmed away (on Windows its name goes only once the reader has closed it).
    std::int64_t oldest = -1;
    for (const auto& entry : std::filesystem::directory_iterator(dvr.Folder())) {
        if (entry.path().extension() != ".ts") continue;  // the folder's lock
        // A part is named after the byte offset of its first packet in the recording, so dividing
        // by 188 gives that packet's serial.
        const std::int64_t start = std::stoll(entry.path().stem().string());
        if (oldest < 0 || start < oldest) oldest = start;
    }
    // Makes sure there is a gap to jump over: the oldest part kept starts after the 2000 packets
    // the reader knew of.
    ASSERT_GT(oldest, 2000 * 188);
    const std::vector<std::uint32_t> serials = Serials(reader.response.Body());
    ASSERT_FALSE(serials.empty());
    // Each break in the numbering is kept as the serial before it and the serial after it, so
    // exactly one jump is allowed.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> jumps;
    for (std::size_t i = 1; i < serials.size(); ++i)
        if (serials[i] != serials[i - 1] + 1) jumps.push_back({serials[i - 1], serials[i]});
    // Part 0 as it was when the reader looked it up, then the oldest part kept, to the end.
    EXPECT_EQ(jumps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {1999, static_cast<std::uint32_t>(oldest / 188)}}));
    EXPECT_EQ(serials.front(), 0u);
    EXPECT_EQ(serials.back(), 2000 + 5 * kPerPart - 1);
}

TEST(DVRServeTest, StopEndsConnectedReadersAndDeletesTheFolder) {
    DVR dvr;
    Feed feed;
    feed.Push(SerialPackets(0, 3000));
    dvr.Start(Context(), feed.Source());
    // Taken before Stop, because the checks afterwards need the path of the recording that has
    // ended.
    const std::filesystem::path folder = dvr.Folder();
    Reader waiting(dvr, ServePath(dvr), "at=999999");
    Reader stuck(dvr, ServePath(dvr), "at=0", 2);  // holds part 0 open in the middle of a copy
    // Both readers must be connected before Stop, one waiting for new data and the other blocked
    // while sending.
    ASSERT_TRUE(waiting.response.WaitForFlushes(1));
    ASSERT_TRUE(stuck.response.WaitForFlushes(3));
    // Stop must return while the second reader is still blocked, since that reader is released
    // only further down.
    dvr.Stop();
    EXPECT_TRUE(waiting.WaitFinished());
#ifndef _WIN32
    EXPECT_FALSE(std::filesystem::exists(folder));
#endif
    stuck.response.Release();
    EXPECT_TRUE(stuck.WaitFinished());
    // Windows keeps the name of a file still open: the folder goes at a retry once the reader is done.
    for (int i = 0; i < 400 && std::filesystem::exists(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Stopping also closes the source, though the feed was never ended.
    EXPECT_TRUE(feed.Closed());
}

TEST(DVRServeTest, AReaderThatLeavesEndsItsResponse) {
    DVR dvr;
    Feed feed;
    feed.Push(SerialPackets(0, 3000));
    dvr.Start(Context(), feed.Source());
    Reader reader(dvr, ServePath(dvr), "at=0", 2);
    ASSERT_TRUE(reader.response.WaitForFlushes(3));
    // The feed stays open, so only the departure can end these responses: here the client goes
    // while a write is blocked, below the request is cancelled while the reader waits at the live
    // edge.
    reader.response.Leave();
    EXPECT_TRUE(reader.WaitFinished());
    Reader waiting(dvr, ServePath(dvr), "at=999999");
    ASSERT_TRUE(waiting.response.WaitForFlushes(2));
    waiting.request.context.Cancel();
    EXPECT_TRUE(waiting.WaitFinished());
}

// Starting against a real HTTP origin: the provider's answers and the readiness rule.
class DVRStartTest : public ::testing::Test {
protected:
    // Declared before the DVR that is started with it, so it is destroyed after it.
    HttpClient client{NewIPv4Transport()};
    DVR dvr;

    std::string startError(const std::string& url, const Context& context = Context()) {
        return ErrorOf([&] { dvr.Start(context, client, url, "Agent/1"); });
    }
};

// Each extra header must bring its own line ending, because the last one added here closes the
// header block. Without a Content-Length the body lasts until the connection closes.
std::string Head(const std::string& status, const std::string& extra = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: video/mp2t\r\n" + extra + "\r\n";
}

TEST_F(DVRStartTest, RecordsTheProviderStreamWithItsAgent) {
    std::promise<std::string> agent;
    testing::LoopbackOrigin origin([&](testing::OriginConnection& connection) {
        auto request = connection.Read();
        // An empty agent is set when no request could be read, so that the test fails on the
        // comparison instead of waiting for the promise.
        agent.set_value(request ? request->header("User-Agent") : "");
        connection.Send(Head("200 OK") + SerialPackets(0, 400));
        connection.WaitForClose();
    });
    dvr.Start(Context(), client, origin.Url("/live/u/p/1.ts"), "Agent/1");
    EXPECT_EQ(agent.get_future().get(), "Agent/1");
    EXPECT_TRUE(dvr.Range().has);
    dvr.Stop();  // closes the provider's connection, or the origin would never end
}

TEST_F(DVRStartTest, FailuresBeforeReadinessLeaveTheBufferStopped) {
    // 1880 bytes are exactly the ten packets sent, so that body ends properly but too early to be
    // usable. The last reply sends 50 * 188 = 9400 of the 100000 bytes it announced, which counts
    // as an interruption.
    const struct {
        std::string name, reply, error;
    } cases[] = {
        {"provider refuses", Head("403 Forbidden", "Content-Length: 0\r\n"),
         "Le fournisseur refuse le tampon du direct."},
        {"stream over before anything usable",
         Head("200 OK", "Content-Length: 1880\r\n") + SerialPackets(0, 10),
         "Ce flux ne fournit pas de tampon MPEG-TS exploitable."},
        // Two seconds of clock in 50 packets, then the connection closes before the announced end.
        {"body broken off", Head("200 OK", "Content-Length: 100000\r\n") + SerialPackets(0, 50),
         "Le flux du direct a été interrompu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LoopbackOrigin origin([&](testing::OriginConnection& connection) {
            if (connection.Read()) connection.Send(c.reply);
        });
        EXPECT_EQ(startError(origin.Url("/1.ts")), c.error);
        EXPECT_TRUE(dvr.Folder().empty());
        EXPECT_FALSE(dvr.Range().has);
    }
    // Opening an origin and letting it go yields a port that nothing listens on any more, so the
    // connection itself fails.
    int closedPort;
    {
        testing::LoopbackOrigin gone([](testing::OriginConnection&) {});
        closedPort = gone.Port();
    }
    EXPECT_EQ(startError("http://127.0.0.1:" + std::to_string(closedPort) + "/1.ts"),
              "Le tampon du direct ne peut pas démarrer.");
}

TEST_F(DVRStartTest, TooLittleDataAfterEightSecondsAndACancelledSession) {
    // 99 packets: four seconds of clock, but not the 100 packets readiness also needs.
    testing::LoopbackOrigin origin([&](testing::OriginConnection& connection) {
        if (!connection.Read()) return;
        connection.Send(Head("200 OK") + SerialPackets(0, 99));
        connection.WaitForClose();
    });
    const auto before = Clock::now();
    EXPECT_EQ(startError(origin.Url("/1.ts")), "Tampon indisponible pour ce flux.");
    // The connection stays open, so the error can only come from the time limit, and it must not
    // come sooner.
    EXPECT_GE(Clock::now() - before, std::chrono::seconds(8));
    EXPECT_TRUE(dvr.Folder().empty());

    const Context session = Context().WithCancel();
    std::thread ender([&] {
        // Cancels only once recording has begun, so that the cancellation reaches Start while it
        // waits for readiness.
        for (int i = 0; i < 2000 && dvr.Folder().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        session.Cancel();
    });
    // The same origin answers this second connection with the same 99 packets, so Start would
    // otherwise time out with the other message.
    EXPECT_EQ(startError(origin.Url("/1.ts"), session), "context canceled");
    ender.join();
    EXPECT_TRUE(dvr.Folder().empty());
}

}  // namespace
}  // namespace vornex
