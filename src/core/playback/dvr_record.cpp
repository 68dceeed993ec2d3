// The recording task of the timeshift buffer: provider bytes → whole packets → part files, with the
// clock points of the packets just written and the trimming of the oldest parts. When the
// provider's connection ends or goes silent while the buffer plays, the task may reconnect in place
// and splice the new connection into the same recording, so the player reading it never notices.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/dvr_files.hpp"
#include "core/playback/silence_watch.hpp"
#include "core/playback/stream_probe.hpp"
#include "core/playback/ts_splice.hpp"

namespace vornex {
namespace {

constexpr std::size_t kReadBytes = 300 * kTsPacketSize;
// How long a provider's connection may stay mute before the recorder replaces it. A live stream
// carries a PCR at least every 100 ms and TCP recovers a lost segment in about a second, so a
// healthy provider is never silent this long; the player holds about a second of picture ahead,
// so waiting longer only lengthens the frozen picture. Well below the player's own 15 s grace.
constexpr auto kProviderSilence = std::chrono::seconds(3);

}  // namespace

// What the task carries from one connection to the next.
struct DVR::Writing {
    explicit Writing(std::filesystem::path folder) : dir(std::move(folder)) {}

    const std::filesystem::path dir;
    std::vector<char> read = std::vector<char>(kReadBytes);
    std::string packets;
    PartFile part;
    std::int64_t sum = 0;  // bytes in the open part
    ClockSplice splice;
    SilenceWatch* silence = nullptr;
    std::optional<std::string> failure;
};

void DVR::record(const Context& recording, Connection connection, const SourceOpener& open,
                 const ReconnectPermit& permit, const std::filesystem::path& dir) {
    Writing writing(dir);
    writing.packets.reserve(kReadBytes);
    // Before readiness nothing plays yet: a source that fails there fails the start instead.
    const ReconnectPermit whilePlayable = [this, &permit] {
        {
            std::lock_guard lock(mu_);
            if (!readyLocked()) return false;
        }
        return permit();
    };
    std::optional<SilenceWatch> silence;
    if (permit) writing.silence = &silence.emplace(recording, kProviderSilence, whilePlayable);
    while (true) {
        if (writing.silence) writing.silence->Watch(connection.context);
        const Ending ending = copyConnection(recording, *connection.source, writing);
        connection.source.reset();
        if (ending == Ending::Disk || ending == Ending::Stopped || ending == Ending::NotTransportStream ||
            recording.Done())
            break;
        const bool again = writing.silence && (writing.silence->Silenced() || whilePlayable());
        if (!again) {
            if (ending == Ending::Broken) writing.failure = "Le flux du direct a été interrompu.";
            break;
        }
        if (!reconnect(recording, connection, open, writing)) break;
    }
    silence.reset();
    writing.part.Close();
    std::lock_guard lock(mu_);
    if (writing.failure) err_ = writing.failure;
    done_ = true;
    signal();
}

DVR::Ending DVR::copyConnection(const Context& recording, DVRSource& body, Writing& writing) {
    PacketAligner aligner;  // the broken packet a connection ended on is not glued to the next one
    std::string probed;     // the connection's first bytes, until they are judged
    std::size_t aligned = 0;
    while (!recording.Done()) {
        std::size_t size = 0;
        try {
            size = body.Read(writing.read.data(), writing.read.size());
        } catch (const std::exception&) {
            return Ending::Broken;  // also the connection's own context, ended for its silence
        }
        if (size == 0) return Ending::End;
        if (writing.silence) writing.silence->Heard();
        writing.packets.clear();
        aligner.Feed({writing.read.data(), size}, writing.packets);
        if (probed.size() < kStreamProbeBytes) {
            probed.append(writing.read.data(), std::min(size, kStreamProbeBytes - probed.size()));
            aligned += writing.packets.size();
            if (probed.size() == kStreamProbeBytes && 2 * aligned < probed.size()) {
                writing.failure = MayBeOtherMedia(probed)
                                      ? "Ce flux ne fournit pas de tampon MPEG-TS exploitable."
                                      : std::string(kUnplayableStream);
                return Ending::NotTransportStream;
            }
        }
        writing.splice.Feed(writing.packets, Clock::now());
        try {
            writePackets(writing.packets, writing);
        } catch (const std::exception& error) {
            writing.failure = error.what();
            return Ending::Disk;
        }
    }
    return Ending::Stopped;
}

bool DVR::reconnect(const Context& recording, Connection& connection, const SourceOpener& open,
                    Writing& writing) {
    connection.context = recording.WithCancel();
    try {
        connection.source = open(connection.context);
    } catch (const ContextError&) {
        return false;
    } catch (const std::exception& error) {
        writing.failure = error.what();
        return false;
    }
    writing.splice.NextConnection();
    std::lock_guard lock(mu_);
    clock_.FollowAnyPID();
    return true;
}

void DVR::writePackets(std::string_view packets, Writing& writing) {
    while (!packets.empty()) {
        if (!writing.part.IsOpen() || writing.sum >= kPartBytes) {
            writing.part.Close();
            std::filesystem::path path;
            {
                std::lock_guard lock(mu_);
                path = writing.dir / (std::to_string(total_) + ".ts");
                parts_.push_back({path, total_, 0});
            }
            writing.part.Create(path);
            writing.sum = 0;
        }
        const std::size_t size = std::min<std::size_t>(kPartBytes - writing.sum, packets.size());
        writing.part.Write(packets.data(), size);
        std::lock_guard lock(mu_);
        for (std::size_t at = 0; at < size; at += kTsPacketSize) {
            const auto* packet = reinterpret_cast<const std::uint8_t*>(packets.data() + at);
            const std::int64_t offset = total_ + std::int64_t(at);
            if (auto ms = clock_.Moment(packet)) {
                lastMS_ = *ms;
                AddClockPoint(points_, *ms, offset);
            }
            if (keyframes_.Starts(packet)) {
                tables_ = keyframes_.Tables();
                AddClockPoint(keys_, lastMS_, offset);
            }
        }
        total_ += std::int64_t(size);
        writing.sum += std::int64_t(size);
        parts_.back().Size = writing.sum;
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
    for (auto* list : {&points_, &keys_}) {
        auto kept = std::lower_bound(
            list->begin(), list->end(), oldest,
            [](const ClockPoint& point, std::int64_t offset) { return point.Offset < offset; });
        list->erase(list->begin(), kept);
    }
}

}  // namespace vornex
