// Stream paths: live channels (endless paced MPEG-TS, or HLS), movie and episode files with byte
// ranges, and catch-up of past programmes.
#include <cstring>
#include <fstream>
#include <set>

#include "provider/live_rate.hpp"
#include "provider/provider.hpp"
#include "provider/zone_time.hpp"

namespace vornex::fake {

namespace {

using Clock = std::chrono::steady_clock;
// Largest piece that sendRanged() writes at once, and the fill level at which streamLive() flushes
// between clocks. The live buffer grows by whole packets, so with 188-byte packets it is flushed
// at 349 of them, 65612 bytes.
constexpr std::size_t kChunk = 64 * 1024;
// Most segments a live playlist lists; hlsSegment() serves older ones too.
constexpr long long kHlsWindow = 4;
constexpr long long kMaxCatchUpMinutes = 24 * 60;

// Request path cut up by handleStream(): segment 0 is the kind, 1 and 2 the credentials, and the
// remainder goes to `rest`, which holds at least one entry because shorter paths are refused
// first.
struct StreamPath {
    std::string kind;
    std::string user;
    std::string password;
    std::vector<std::string> rest;
};

// "12.ts" → ("12", "ts").
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    // The last dot counts, so "a.b.ts" gives "a.b" and "ts". A name without a dot gets an empty
    // extension, which the routes then refuse.
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

void sendStatus(Exchange& exchange, int status) {
    exchange.send(Response::text(status, std::to_string(status) + "\n"));
}

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool partial = false;
};

// A single "bytes=" range; nullopt when it cannot be satisfied.
std::optional<ByteRange> byteRange(const Request& request, std::uint64_t size) {
    // Without a Range header this default stands: the whole body, not partial. For an empty body
    // `last` is 0 as well, so the caller must look at the size and not at the bounds alone.
    ByteRange range{0, size ? size - 1 : 0, false};
    auto header = request.header("Range");
    if (!header) return range;
    // Other units, lists of several ranges, and a range of an empty body all end in a 416.
    if (!header->starts_with("bytes=") || header->find(',') != std::string::npos || size == 0)
        return std::nullopt;
    std::string spec = header->substr(6);
    auto dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string from = spec.substr(0, dash), to = spec.substr(dash + 1);
    // std::stoull would accept a sign or leading blanks, so the text must be digits only before it
    // is converted.
    auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    // Suffix form, the last N bytes: "bytes=-500" of 2000 gives 1500 to 1999. A suffix longer than
    // the body is cut to its size, which makes the range start at 0.
    if (from.empty()) {
        if (!digits(to) || std::stoull(to) == 0) return std::nullopt;
        range.first = size - std::min<std::uint64_t>(size, std::stoull(to));
    } else {
        if (!digits(from) || (!to.empty() && !digits(to))) return std::nullopt;
        range.first = std::stoull(from);
        // "bytes=500-" keeps the default end, and "bytes=500-9999" of 2000 bytes ends at 1999.
        if (!to.empty()) range.last = std::min<std::uint64_t>(std::stoull(to), size - 1);
    }
    // Refuses a start past the end and a reversed range such as "5-2".
    if (range.first >= size || range.first > range.last) return std::nullopt;
    range.partial = true;
    return range;
}

// Sends bytes [first, last] of a body made by `fill(offset, buffer, count)`, honouring Range.
template <typename Fill>
void sendRanged(const Request& request, Exchange& exchange, std::uint64_t size, const std::string& type,
                Fill fill) {
    auto range = byteRange(request, size);
    if (!range) {
        // The 416 still tells the peer the real size, so that it can ask again with a valid range.
        return exchange.send(Response::text(416, "Range Not Satisfiable\n")
                                 .with("Content-Range", "bytes */" + std::to_string(size)));
    }
    Headers headers{{"Content-Type", type}, {"Accept-Ranges", "bytes"}};
    if (range->partial) {
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                  std::to_string(range->last) + "/" + std::to_string(size));
    }
    // first and last are inclusive, hence the +1; an empty body would otherwise count as one byte.
    std::uint64_t length = size ? range->last - range->first + 1 : 0;
    // For HEAD, begin() has sent the headers with the true length and returns false, so `fill` is
    // not called at all.
    if (!exchange.begin(range->partial ? 206 : 200, headers, length)) return;
    std::string buffer;
    for (std::uint64_t offset = range->first; offset < range->first + length;) {
        std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, range->first + length - offset));
        buffer.resize(count);
        // `offset` counts from the start of the full body, not of the range, so `fill` needs no
        // knowledge of Range.
        fill(offset, buffer.data(), count);
        if (!exchange.write(buffer)) return;
        offset += count;
    }
}

// `packets` packets of the looped clip from packet 0, with its time stamps shifted by `baseTicks`.
void sendLoopedPackets(const Request& request, Exchange& exchange, const TsLoop& clip,
                       std::uint64_t firstPacket, std::uint64_t packets, std::uint64_t baseTicks) {
    // Packets are made on demand, so a range deep in a long body costs no memory for what precedes
    // it. Chunks and ranges need not start on a packet: 65536 bytes are 348 packets of 188 bytes
    // plus 112, so the second chunk of a full body starts at byte 112 of packet 348, and the first
    // copy takes only the 76 bytes left there.
    sendRanged(request, exchange, packets * kTsPacket, "video/mp2t",
               [&](std::uint64_t offset, char* out, std::size_t count) {
                   while (count) {
                       std::uint64_t index = firstPacket + offset / kTsPacket;
                       std::size_t within = offset % kTsPacket;
                       std::size_t take = std::min(count, kTsPacket - within);
                       TsPacket packet = clip.packet(index, baseTicks);
                       std::memcpy(out, packet.data() + within, take);
                       out += take;
                       offset += take;
                       count -= take;
                   }
               });
}

// Sends the endless stream, each PCR-carrying packet no earlier than its clock says, until a live
// fault of the channel strikes it.
void streamLive(Exchange& exchange, World& world, const std::string& channel) {
    // Taken once, before the answer begins, and passed to each fault check of this stream.
    const std::uint64_t opened = world.liveFaults().opened();
    Headers headers{{"Content-Type", "video/mp2t"}, {"Cache-Control", "no-cache"}};
    if (!exchange.begin(200, headers, std::nullopt)) return;
    const TsLoop& clip = world.clip();
    // Fixed for the life of the connection: the viewer starts at packet 0 of the clip, with time
    // stamps shifted to the live clock at opening.
    std::uint64_t base = world.liveTicks();
    Clock::time_point start = Clock::now();
    std::optional<std::uint64_t> firstClock;
    std::string buffer;
    const std::uint64_t rate = LiveBitrate();
    std::uint64_t sent = 0;
    for (std::uint64_t index = 0;; ++index) {
        // Packets carrying a clock are the pacing points. What was gathered before one is written
        // first, then the thread waits, and only then is the packet itself queued, so it cannot
        // leave early.
        if (auto clock = clip.clockAt(index)) {
            if (!firstClock) firstClock = clock;
            // Padding is measured against the bytes sent and the clock time elapsed since the
            // first clock. `sent` grows only after it, by the padded buffer, so the next call
            // accounts for the padding too.
            if (rate > 0) PadLiveStream(buffer, sent, rate, *clock - *firstClock);
            sent += buffer.size();
            if (!buffer.empty() && !exchange.write(buffer)) return;
            buffer.clear();
            // Checked after the flush, so a cut or stall strikes once the bytes up to this clock
            // have been written.
            switch (world.liveFaults().due(channel, opened)) {
                case LiveFault::Cut:
                    return exchange.abort();
                case LiveFault::Stall:
                    return exchange.hang();
                case LiveFault::None:
                    break;
            }
            // The clock runs at 27 MHz, 27 ticks a microsecond: 2700000 ticks after the first
            // clock mean 100 ms after `start`. Counting from `start` rather than from the last
            // packet keeps small delays from adding up; a late stream skips the pause and catches
            // up.
            auto due = start + std::chrono::microseconds((*clock - *firstClock) / 27);
            if (due > Clock::now() && !exchange.pause(due - Clock::now())) return;
        }
        TsPacket packet = clip.packet(index, base);
        buffer.append(reinterpret_cast<const char*>(packet.data()), packet.size());
        // Keeps the buffer bounded when clocks lie far apart; these bytes must enter `sent` as
        // well or the padding would be miscounted.
        if (buffer.size() >= kChunk) {
            sent += buffer.size();
            if (!exchange.write(buffer)) return;
            buffer.clear();
        }
    }
}

// One segment is one loop of the clip. With a loop of 900000 ticks and the live clock at 2500000,
// segments 0 and 1 are complete and the result is 1; before the first loop ends it is -1.
long long lastCompleteSegment(const World& world) {
    return static_cast<long long>(world.liveTicks() / world.clip().loopTicks()) - 1;
}

void sendPlaylist(const ProviderSpec& provider, const StreamPath& path, const std::string& id,
                  Exchange& exchange, const World& world) {
    long long last = lastCompleteSegment(world);
    // With last = 9 the list runs from 6 to 9; with last = 1 it is 0 and 1; with last = -1 it
    // stays empty and the sequence starts at 0.
    long long first = std::max(0LL, last - kHlsWindow + 1);
    double seconds = static_cast<double>(world.clip().loopTicks()) / 90000.0;
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", seconds);
    // Adding 0.999 before truncation rounds the target duration up, 9.6 s to 10, while an exact 10
    // s stays 10, so it is not below the segments' own duration.
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                           std::to_string(static_cast<long long>(seconds + 0.999)) +
                           "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    // The credentials are repeated in each segment address because handleStream() checks the
    // account on segment requests too.
    std::string prefix = provider.path + "/hls/" + escapeSegment(path.user) + "/" +
                         escapeSegment(path.password) + "/" + id + "/";
    for (long long n = first; n <= last; ++n)
        playlist += "#EXTINF:" + std::string(duration) + ",\n" + prefix + std::to_string(n) + ".ts\n";
    exchange.send(
        Response::text(200, playlist, "application/vnd.apple.mpegurl").with("Cache-Control", "no-cache"));
}

// An empty list sets no limit; otherwise the extension must match an entry exactly, case included.
bool formatAllowed(const AccountCheck& check, const std::string& extension) {
    const json::array& formats = arrayOf(member(check.userInfo, "allowed_output_formats"));
    if (formats.empty()) return true;
    for (const auto& format : formats) {
        if (textOf(format) == extension) return true;
    }
    return false;
}

void live(const ProviderSpec& provider, const StreamPath& path, const AccountCheck& check, Exchange& exchange,
          World& world) {
    if (path.rest.size() != 1) return sendStatus(exchange, 404);
    auto [id, extension] = splitExtension(path.rest[0]);
    // Unknown channels and extensions give 404 before the account's formats are looked at, so a
    // 403 means that the address itself was good.
    if (!provider.catalog->find(Kind::Live, id)) return sendStatus(exchange, 404);
    if (extension != "ts" && extension != "m3u8") return sendStatus(exchange, 404);
    if (!formatAllowed(check, extension)) return sendStatus(exchange, 403);
    if (extension == "m3u8") return sendPlaylist(provider, path, id, exchange, world);
    streamLive(exchange, world, id);
}

void hlsSegment(const ProviderSpec& provider, const StreamPath& path, const Request& request,
                Exchange& exchange, World& world) {
    if (path.rest.size() != 2 || !provider.catalog->find(Kind::Live, path.rest[0]))
        return sendStatus(exchange, 404);
    auto [sequence, extension] = splitExtension(path.rest[1]);
    if (extension != "ts" || sequence.empty() ||
        sequence.find_first_not_of("0123456789") != std::string::npos)
        return sendStatus(exchange, 404);
    long long n = std::stoll(sequence);
    long long last = lastCompleteSegment(world);
    // Reaches further back than the playlist, so a player holding an older one can still fetch
    // from it: with last = 40, segments 10 to 40 are served. Before the first loop is complete,
    // all are refused.
    if (n > last || n < last - 30) return sendStatus(exchange, 404);
    const TsLoop& clip = world.clip();
    // Packet numbers run on across segments: at 1000 packets a loop, segment 3 is packets 3000 to
    // 3999. The zero base makes a segment depend on its number, not on the time of the request.
    sendLoopedPackets(request, exchange, clip, static_cast<std::uint64_t>(n) * clip.packetsPerLoop(),
                      clip.packetsPerLoop(), 0);
}

void onDemand(const ProviderSpec& provider, const StreamPath& path, const Request& request,
              Exchange& exchange, World& world) {
    if (path.rest.size() != 1) return sendStatus(exchange, 404);
    auto [id, extension] = splitExtension(path.rest[0]);
    std::string expected;
    if (path.kind == "movie") {
        const CatalogItem* item = provider.catalog->find(Kind::Movie, id);
        if (!item) return sendStatus(exchange, 404);
        // The catalogue decides the container, with mp4 when it names none; asking for another
        // extension is a 404 even though the title exists.
        expected = textOf(member(provider.catalog->object(Kind::Movie, *item), "container_extension"));
        if (expected.empty()) expected = "mp4";
    } else {
        auto episode = provider.catalog->findEpisode(id);
        if (!episode) return sendStatus(exchange, 404);
        expected = episode->extension;
    }
    if (extension != expected) return sendStatus(exchange, 404);
    // Titles share the same few media files; only the container chooses between them, not the id.
    const MediaFiles& media = world.media();
    if (extension == "mkv") return sendFile(request, exchange, media.movieMkv, "video/x-matroska");
    if (extension == "ts") {
        const TsLoop& clip = world.clip();
        // A ts title is six loops of the live clip, starting at time stamp zero.
        return sendLoopedPackets(request, exchange, clip, 0, clip.packetsPerLoop() * 6, 0);
    }
    sendFile(request, exchange, media.movieMp4,
             extension == "mp4" ? "video/mp4" : "application/octet-stream");
}

// timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<id>.ts, for a past programme within the
// channel's archive.
void catchUp(const ProviderSpec& provider, const StreamPath& path, const Request& request, Exchange& exchange,
             World& world) {
    if (path.rest.size() != 3) return sendStatus(exchange, 404);
    const std::string& minutesText = path.rest[0];
    auto [id, extension] = splitExtension(path.rest[2]);
    const CatalogItem* item = provider.catalog->find(Kind::Live, id);
    if (!item || extension != "ts") return sendStatus(exchange, 404);
    // At most five digits, so std::stoll cannot overflow; 99999 passes here and is refused by the
    // limit of 1440 below.
    if (minutesText.empty() || minutesText.size() > 5 ||
        minutesText.find_first_not_of("0123456789") != std::string::npos)
        return sendStatus(exchange, 400);
    long long minutes = std::stoll(minutesText);
    auto start = parseLocalTime(path.rest[1], "%Y-%m-%d:%H-%M", provider.timezone);
    if (minutes < 1 || minutes > kMaxCatchUpMinutes || !start) return sendStatus(exchange, 400);
    json::object channel = provider.catalog->object(Kind::Live, *item);
    // An archive length of 0 still counts as one day.
    long long days = std::max(1LL, numberOf(member(channel, "tv_archive_duration"), 1));
    long long now = world.now();
    // The start must lie between now and `days` back: 3 days allow 259200 seconds.
    if (!truthy(member(channel, "tv_archive")) || *start > now || *start < now - days * 86400)
        return sendStatus(exchange, 404);
    const TsLoop& clip = world.clip();
    std::uint64_t ticks = static_cast<std::uint64_t>(minutes) * 60 * 90000;
    // Rounds up to whole loops so that the body is never shorter than asked. 30 minutes are
    // 162000000 ticks at 90 kHz; a loop of 630000 ticks fits 257.14 times, so 258 are sent.
    std::uint64_t loops = (ticks + clip.loopTicks() - 1) / clip.loopTicks();
    sendLoopedPackets(request, exchange, clip, 0, loops * clip.packetsPerLoop(), 0);
}

}  // namespace

void sendFile(const Request& request, Exchange& exchange, const std::filesystem::path& path,
              const std::string& type) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return sendStatus(exchange, 404);
    std::uint64_t size = std::filesystem::file_size(path);
    // The lambda borrows the open file, which works because sendRanged() finishes before it
    // returns. It seeks for each chunk since a range can start anywhere.
    sendRanged(request, exchange, size, type, [&](std::uint64_t offset, char* out, std::size_t count) {
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(out, static_cast<std::streamsize>(count));
    });
}

void handleStream(const ProviderSpec& provider, const std::vector<std::string>& segments,
                  const Request& request, Exchange& exchange, World& world) {
    if (request.method != "GET" && request.method != "HEAD") return sendStatus(exchange, 405);
    if (segments.size() < 4) return sendStatus(exchange, 404);
    StreamPath path{segments[0], segments[1], segments[2], {segments.begin() + 3, segments.end()}};
    static const std::set<std::string> kKinds{"live", "movie", "series", "timeshift", "hls"};
    // Tested before the account, so an unknown kind gives 404 even with wrong credentials.
    if (!kKinds.count(path.kind)) return sendStatus(exchange, 404);
    AccountCheck check = checkAccount(provider, world, path.user, path.password);
    if (!check.allowed) return sendStatus(exchange, 401);
    if (path.kind == "live") return live(provider, path, check, exchange, world);
    if (path.kind == "hls") return hlsSegment(provider, path, request, exchange, world);
    if (path.kind == "timeshift") return catchUp(provider, path, request, exchange, world);
    // Only "movie" and "series" are left here; onDemand() treats what is not a movie as an
    // episode.
    onDemand(provider, path, request, exchange, world);
}

}  // namespace vornex::fake
