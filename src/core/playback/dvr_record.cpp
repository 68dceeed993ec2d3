// The recording task of the timeshift buffer: provider bytes → whole packets → part files, with the
// clock points of the packets just written and the trimming of the oldest parts.

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/timeshift_files.hpp"

namespace vornex {
namespace {

constexpr std::size_t kReadBytes = 300 * kTsPacketSize;

}  // namespace

void DVR::record(const Context& context, TimeshiftSource& body, const std::filesystem::path& dir) {
    std::vector<char> read(kReadBytes);
    std::string packets;
    packets.reserve(kReadBytes);
    PacketAligner aligner;
    PartFile part;
    std::int64_t sum = 0;
    std::optional<std::string> failure;
    while (!context.Done()) {
        std::size_t size = 0;
        try {
            size = body.Read(read.data(), read.size());
        } catch (const ContextError&) {
            break;
        } catch (const std::exception&) {
            if (!context.Done()) failure = "Le flux du direct a été interrompu.";
            break;
        }
        if (size == 0) break;
        packets.clear();
        aligner.Feed({read.data(), size}, packets);
        try {
            writePackets(packets, part, sum, dir);
        } catch (const std::exception& error) {
            failure = error.what();
            break;
        }
    }
    part.Close();
    std::lock_guard lock(mu_);
    if (failure) err_ = failure;
    done_ = true;
    signal();
}

void DVR::writePackets(std::string_view packets, PartFile& part, std::int64_t& sum,
                       const std::filesystem::path& dir) {
    while (!packets.empty()) {
        if (!part.IsOpen() || sum >= kPartBytes) {
            part.Close();
            std::filesystem::path path;
            {
                std::lock_guard lock(mu_);
                path = dir / (std::to_string(total_) + ".ts");
                parts_.push_back({path, total_, 0});
            }
            part.Create(path);
            sum = 0;
        }
        const std::size_t size = std::min<std::size_t>(kPartBytes - sum, packets.size());
        part.Write(packets.data(), size);
        std::lock_guard lock(mu_);
        for (std::size_t at = 0; at < size; at += kTsPacketSize) {
            const auto* packet = reinterpret_cast<const std::uint8_t*>(packets.data() + at);
            if (auto ms = clock_.Moment(packet)) AddClockPoint(points_, *ms, total_ + std::int64_t(at));
        }
        total_ += std::int64_t(size);
        sum += std::int64_t(size);
        parts_.back().Size = sum;
        trimLocked();
        signal();
        packets.remove_prefix(size);
    }
}

void DVR::trimLocked() {
    bool trimmed = false;
    while (parts_.size() >= 2 && total_ - parts_.front().Start > limit_) {
        std::error_code ignored;
        std::filesystem::remove(parts_.front().Path, ignored);
        parts_.pop_front();
        trimmed = true;
    }
    if (!trimmed) return;
    const std::int64_t oldest = parts_.front().Start;
    auto kept =
        std::lower_bound(points_.begin(), points_.end(), oldest,
                         [](const ClockPoint& point, std::int64_t offset) { return point.Offset < offset; });
    points_.erase(points_.begin(), kept);
}

}  // namespace vornex
