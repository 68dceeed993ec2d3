#pragma once
// The live timeshift buffer: records a live MPEG transport stream into part files in a temporary
// folder, keeps the newest `limit` bytes, notes which byte belongs to which moment of the stream's
// own clock, and serves the recording back from any buffered moment as an endless stream on the
// loopback server's /dvr/ addresses. One recording at a time.
//
// Playback uses it like this: Start(session context, client, address, agent) for a live ".ts"
// channel (a failure means: play the provider's address directly); play URL(origin, moment); the
// position is Offset() plus the player's time, the seekable span Range(); a seek inside the buffer
// plays URL(origin, moment) again; Stop() at every end of playback.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/context.hpp"
#include "core/net/local_http.hpp"
#include "core/playback/ts_keyframes.hpp"
#include "core/playback/ts_packets.hpp"

namespace vornex {

class HttpClient;
class PartFile;
class DVRFolder;

// The bytes being recorded: the provider's response body.
class DVRSource {
public:
    virtual ~DVRSource() = default;
    // Up to `capacity` bytes, waiting for at least one; 0 at the end. Throws Error on failure, the
    // context's error once the recording's context ended.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
};

class DVR {
public:
    static constexpr std::int64_t kSpan = 201'326'592;     // 192 MiB kept on disk
    static constexpr std::int64_t kPartBytes = 2'097'140;  // 11,155 whole packets

    struct Span {
        std::int64_t first = 0;  // ms of the oldest clock point
        std::int64_t last = 0;   // ms of the newest
        bool has = false;        // false while there is no point
    };

    // Sweeps the folders that crashed recordings left behind. `limit` is the span kept on disk; only
    // tests make it smaller.
    explicit DVR(std::int64_t limit = kSpan);
    ~DVR();
    DVR(const DVR&) = delete;
    DVR& operator=(const DVR&) = delete;

    // Asked when the provider's connection ends or goes silent while the buffer plays: true lets the
    // recorder reconnect in place and go on in the same buffer (the caller counts these reconnects);
    // false ends the recording. Called from the recording task.
    using ReconnectPermit = std::function<bool()>;

    // Stops any recording, then records `url`, requested with `agent` as its User-Agent; ending
    // `context` ends the recording. Returns once the buffer can be played; throws Error otherwise,
    // leaving the buffer stopped.
    void Start(const Context& context, const HttpClient& client, const std::string& url,
               const std::string& agent, ReconnectPermit permit = {});
    // The same with any source: `open` starts one connection under that connection's own context.
    using SourceOpener = std::function<std::unique_ptr<DVRSource>(const Context& connection)>;
    void Start(const Context& context, const SourceOpener& open, ReconnectPermit permit = {});

    // The moments of the oldest and the newest clock points.
    Span Range();
    // The moment to start playing from: the newest keyframe, the first picture the player can show;
    // for a stream whose keyframes are not found, as close to the newest moment as readiness allows.
    std::int64_t LiveMoment();
    // The serving address of the start at or before moment `ms` ("<origin>/dvr/<token>?at=<start>"):
    // the keyframe at or before it, else the clock point; that start becomes Offset().
    std::string URL(std::string_view origin, std::int64_t ms);
    // The moment of the last address handed out.
    std::int64_t Offset();
    // Every request whose path begins with "/dvr/", its 404s included.
    void Serve(LocalRequest& request, ResponseWriter& response);
    // Ends the recording, if any, and deletes its files; every serving address stops working.
    void Stop();

    // The current recording's folder, where tests and benchmarks look at the part files; empty when none.
    std::filesystem::path Folder();

private:
    struct diskPart {
        std::filesystem::path Path;
        std::int64_t Start = 0;
        std::int64_t Size = 0;
    };

    // One provider connection being recorded.
    struct Connection {
        Context context;
        std::unique_ptr<DVRSource> source;
    };
    // Why a connection stopped being recorded.
    enum class Ending { End, Broken, Disk, Stopped, NotTransportStream };
    struct Writing;

    Context beginLocked(const Context& context);
    void runLocked(const Context& recording, Connection first, SourceOpener open, ReconnectPermit permit);
    void stopLocked();
    void signal();
    bool readyLocked() const;
    void record(const Context& recording, Connection connection, const SourceOpener& open,
                const ReconnectPermit& permit, const std::filesystem::path& dir);
    Ending copyConnection(const Context& recording, DVRSource& body, Writing& writing);
    bool reconnect(const Context& recording, Connection& connection, const SourceOpener& open,
                   Writing& writing);
    void writePackets(std::string_view packets, Writing& writing);
    void trimLocked();
    std::deque<diskPart>::const_iterator partAtLocked(std::int64_t offset) const;
    // Where serving moment `ms` begins; `key` tells a keyframe, to be preceded by the tables.
    ClockPoint startLocked(std::int64_t ms, bool& key) const;

    std::mutex mu_;                      // guards every field below except life_
    std::mutex life_;                    // held for the whole of Start and Stop
    std::thread worker_;                 // the recording task; not joinable when none runs
    std::optional<Context> cancel_;      // the recording's own context
    std::unique_ptr<DVRFolder> folder_;  // locked while the recording lives
    std::filesystem::path dir_;
    std::deque<diskPart> parts_;     // oldest first
    std::deque<ClockPoint> points_;  // oldest first, at least 300 ms apart
    std::deque<ClockPoint> keys_;    // keyframes, oldest first, at least 300 ms apart
    std::string tables_;             // the PAT and PMT packets sent ahead of a keyframe
    KeyframeFinder keyframes_;
    std::int64_t lastMS_ = 0;  // moment of the newest clock point
    std::int64_t total_ = 0;   // bytes recorded since Start
    const std::int64_t limit_;
    bool done_ = true;
    std::condition_variable changed_;  // broadcast at every change of the recording
    std::uint64_t changes_ = 0;        // counts the broadcasts, so a waiter misses none
    std::string token_;                // empty when stopped
    PcrClock clock_;
    std::int64_t startMS_ = 0;
    std::optional<std::string> err_;
};

}  // namespace vornex
