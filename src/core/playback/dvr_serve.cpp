// Serving the timeshift recording: an endless response from a buffered moment to the live edge.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <string>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/platform/files.hpp"
#include "core/playback/dvr.hpp"

namespace vornex {
namespace {

constexpr std::size_t kCopyBytes = 1394 * kTsPacketSize;  // about 256 KiB per flush
constexpr auto kIdlePass = std::chrono::milliseconds(500);
constexpr auto kReopenPause = std::chrono::milliseconds(50);

// The `at` parameter: a decimal integer, anything else counts as 0.
std::int64_t requestedMoment(const LocalRequest& request) {
    const std::optional<std::string> text = request.queryValue("at");
    if (!text) return 0;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, value);
    return error == std::errc() && stop == end ? value : 0;
}

// Sends bytes [from, from + size) of the file through `chunk` (kCopyBytes long); answers the bytes
// sent, or -1 once the client is gone.
std::int64_t copyPart(const std::filesystem::path& path, std::int64_t from, std::int64_t size, char* chunk,
                      ResponseWriter& response) {
    std::error_code error;
    platform::File file = platform::File::OpenForReading(path, error);
    if (!file.IsOpen()) return 0;
    std::int64_t sent = 0;
    try {
        while (sent < size) {
            const std::size_t want = std::min<std::int64_t>(kCopyBytes, size - sent);
            const std::size_t got = file.ReadAt(chunk, want, from + sent, error);
            if (got == 0) break;
            response.send({chunk, got});
            sent += static_cast<std::int64_t>(got);
        }
    } catch (const std::exception&) {
        sent = -1;
    }
    return sent;
}

}  // namespace

std::deque<DVR::diskPart>::const_iterator DVR::partAtLocked(std::int64_t offset) const {
    auto after =
        std::upper_bound(parts_.begin(), parts_.end(), offset,
                         [](std::int64_t value, const diskPart& part) { return value < part.Start; });
    if (after == parts_.begin()) return parts_.end();
    auto part = std::prev(after);
    return offset < part->Start + part->Size ? part : parts_.end();
}

void DVR::Serve(LocalRequest& request, ResponseWriter& response) {
    std::unique_lock lock(mu_);
    if (token_.empty() || points_.empty() || !ConstantTimeEqual(request.path, "/dvr/" + token_)) {
        lock.unlock();
        return NotFound(response);
    }
    bool key = false;
    std::int64_t offset = startLocked(requestedMoment(request), key).Offset;
    // A demuxer drops a keyframe whose stream it does not know yet: the tables come first.
    const std::string tables = key ? tables_ : std::string();
    const std::string token = token_;
    lock.unlock();

    response.setHeader("Content-Type", "video/mp2t");
    response.setHeader("Cache-Control", "no-store");
    response.writeHeader(200);
    try {
        if (!tables.empty()) response.send(tables);
        response.flush();
    } catch (const std::exception&) {
        return;
    }
    const auto chunk = std::make_unique_for_overwrite<char[]>(kCopyBytes);
    while (true) {
        lock.lock();
        if (token_ != token) return;
        auto part = partAtLocked(offset);
        if (part == parts_.end() && !parts_.empty() && offset < parts_.front().Start) {
            // Trimming overtook this reader: go on from the oldest data still kept.
            offset = parts_.front().Start;
            part = partAtLocked(offset);
        }
        const std::uint64_t seen = changes_;
        if (part != parts_.end()) {
            const std::filesystem::path path = part->Path;
            const std::int64_t start = part->Start;
            const std::int64_t size = part->Start + part->Size - offset;
            lock.unlock();
            const std::int64_t sent = copyPart(path, offset - start, size, chunk.get(), response);
            if (sent < 0) return;
            // A file that cannot be opened is looked up again shortly: it may have been trimmed.
            if (sent == 0 && !request.context.Sleep(kReopenPause)) return;
            offset += sent;
            continue;
        }
        if (done_) return;  // everything recorded has been sent
        request.context.WaitUntil(lock, changed_, Clock::now() + kIdlePass, [&] { return changes_ != seen; });
        const bool gone = request.context.Done();
        lock.unlock();
        if (gone) return;
    }
}

}  // namespace vornex
