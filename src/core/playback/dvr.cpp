/*
 * Starts, stops and positions the timeshift recording, whose bytes a worker thread reads and
 * writes. Start() stops the previous recording, resets the shared state, opens the first
 * connection on the caller's thread, then hands it to the worker and waits until enough is
 * buffered to play. Two locks share the work: life_ keeps starts and stops from overlapping, while
 * mu_ guards the state the worker changes and is taken after life_. Range(), LiveMoment() and
 * URL() need mu_ alone, so they answer while a recording runs.
 */
#include "core/playback/dvr.hpp"

#include <algorithm>
#include <chrono>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/net/http_client.hpp"
#include "core/playback/dvr_files.hpp"

namespace vornex {
namespace {

constexpr auto kReadinessWait = std::chrono::seconds(8);
constexpr auto kReadinessPass = std::chrono::milliseconds(150);
// Serves twice: the stretch of clock points needed for readiness, and how far LiveMoment() stays
// behind the newest point when no keyframe is known.
constexpr std::int64_t kReadyMS = 800;
// One byte short of 100 packets of 188 bytes, so the strict comparison passes from the 100th whole
// packet on.
constexpr std::int64_t kReadyBytes = 18'799;

class HttpSource : public DVRSource {
public:
    explicit HttpSource(std::unique_ptr<HttpStream> stream) : stream_(std::move(stream)) {}
    ~HttpSource() override { stream_->Close(); }
    std::size_t Read(char* buffer, std::size_t capacity) override { return stream_->Read(buffer, capacity); }

private:
    std::unique_ptr<HttpStream> stream_;
};

}  // namespace

DVR::DVR(std::int64_t limit) : limit_(limit) {
    SweepDVRFolders();
}

DVR::~DVR() {
    Stop();
}

void DVR::Start(const Context& context, const HttpClient& client, const std::string& url,
                const std::string& agent, ReconnectPermit permit) {
    // Kept by the recording task, which opens the address again on a reconnect; the stream is
    // endless, so only the transport's connect and header time-outs apply.
    auto open = [streams = client.WithoutTimeout(), url,
                 agent](const Context& connection) -> std::unique_ptr<DVRSource> {
        HttpRequest request;
        request.url = url;
        request.headers.Set("User-Agent", agent);
        std::unique_ptr<HttpStream> stream;
        try {
            // A cancelled context and an invalid request keep their own error types for the
            // caller; other failures become one message fit to show.
            stream = streams.Open(connection, std::move(request));
        } catch (const ContextError&) {
            throw;
        } catch (const InvalidRequest&) {
            throw;
        } catch (const std::exception&) {
            throw Error("Le tampon du direct ne peut pas démarrer.");
        }
        if (stream->Status() != 200) {
            stream->Close();
            throw Error("Le fournisseur refuse le tampon du direct.");
        }
        return std::make_unique<HttpSource>(std::move(stream));
    };
    Start(context, open, std::move(permit));
}

void DVR::Start(const Context& context, const SourceOpener& open, ReconnectPermit permit) {
    std::lock_guard life(life_);
    const Context recording = beginLocked(context);
    // Each connection gets a context below the recording's, so a silent one can be ended and
    // replaced while the recording goes on.
    Connection first{recording.WithCancel(), nullptr};
    try {
        first.source = open(first.context);
    } catch (...) {
        stopLocked();
        throw;
    }
    runLocked(recording, std::move(first), open, std::move(permit));
}

// Call with life_ held. The folder is made before mu_ is taken, and a failure there leaves the
// state as stopLocked() left it.
Context DVR::beginLocked(const Context& context) {
    stopLocked();
    const Context recording = context.WithCancel();
    std::unique_ptr<DVRFolder> folder;
    try {
        folder = std::make_unique<DVRFolder>();
    } catch (...) {
        recording.Cancel();
        throw;
    }
    std::lock_guard lock(mu_);
    cancel_ = recording;
    dir_ = folder->Path();
    folder_ = std::move(folder);
    parts_.clear();
    points_.clear();
    keys_.clear();
    tables_.clear();
    keyframes_ = KeyframeFinder();
    lastMS_ = 0;
    total_ = 0;
    done_ = false;
    clock_ = PcrClock();
    // A fresh token for each recording gives it serving addresses that differ from those of
    // earlier ones.
    token_ = Random(24);
    err_.reset();
    return recording;
}

// Holds mu_ while the thread starts, so worker_ is assigned before the task can change any guarded
// state.
void DVR::runLocked(const Context& recording, Connection first, SourceOpener open, ReconnectPermit permit) {
    std::unique_lock lock(mu_);
    try {
        worker_ = std::thread([this, recording, dir = dir_, first = std::move(first), open = std::move(open),
                               permit = std::move(permit)]() mutable {
            record(recording, std::move(first), open, permit, dir);
        });
    } catch (...) {
        // stopLocked() takes mu_ itself and joins a worker that needs it, so every failure path
        // here unlocks first.
        lock.unlock();
        stopLocked();
        throw;
    }
    const auto deadline = Clock::now() + kReadinessWait;
    while (!readyLocked()) {
        if (recording.Done()) {
            lock.unlock();
            stopLocked();
            recording.Throw();
        }
        if (done_) {
            // Copied while mu_ is still held, since err_ belongs to the state it guards.
            const std::string failure =
                err_.value_or("Ce flux ne fournit pas de tampon MPEG-TS exploitable.");
            lock.unlock();
            stopLocked();
            throw Error(failure);
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            lock.unlock();
            stopLocked();
            throw Error("Tampon indisponible pour ce flux.");
        }
        // Read under the same lock as the readiness test, so a change made after that test ends
        // the wait at once.
        const std::uint64_t seen = changes_;
        recording.WaitUntil(lock, changed_, std::min(now + kReadinessPass, deadline),
                            [&] { return changes_ != seen; });
    }
}

// A keyframe is where the player can start at once; without one found, some stream is waited for.
bool DVR::readyLocked() const {
    if (!keys_.empty() && !points_.empty()) return true;
    // Points at 0 and 900 ms with 18,800 bytes recorded are enough; points at 0 and 700 ms are
    // not, however many bytes came.
    return points_.size() >= 2 && points_.back().MS - points_.front().MS >= kReadyMS && total_ > kReadyBytes;
}

void DVR::Stop() {
    std::lock_guard life(life_);
    stopLocked();
}

// Call with life_ held and mu_ free. The members are moved out under mu_, so a second call finds
// no thread to join and no folder to remove.
void DVR::stopLocked() {
    std::optional<Context> cancel;
    std::thread worker;
    std::filesystem::path dir;
    std::unique_ptr<DVRFolder> folder;
    {
        std::lock_guard lock(mu_);
        cancel.swap(cancel_);
        worker = std::move(worker_);
        dir = dir_;
        folder = std::move(folder_);
        token_.clear();
        done_ = true;
        signal();
    }
    // Without mu_: the recording task needs it to finish.
    if (cancel) cancel->Cancel();
    if (worker.joinable()) worker.join();
    {
        std::lock_guard lock(mu_);
        dir_.clear();
        parts_.clear();
        points_.clear();
        keys_.clear();
    }
    // The lock file closes first: Windows removes no folder that holds an open file.
    folder.reset();
    if (!dir.empty()) RemoveDVRFolder(dir);
}

void DVR::signal() {
    ++changes_;
    changed_.notify_all();
}

DVR::Span DVR::Range() {
    std::lock_guard lock(mu_);
    if (points_.empty()) return {};
    return {points_.front().MS, points_.back().MS, true};
}

std::int64_t DVR::LiveMoment() {
    std::lock_guard lock(mu_);
    if (points_.empty()) return 0;
    if (!keys_.empty()) return keys_.back().MS;
    // Points from 5000 to 9000 ms give 8200; points from 5000 to 5300 ms give 5000, never a moment
    // before the buffer.
    return std::max(points_.front().MS, points_.back().MS - kReadyMS);
}

std::string DVR::URL(std::string_view origin, std::int64_t ms) {
    std::lock_guard lock(mu_);
    bool key = false;
    // An empty buffer has no start to snap to, so the requested moment is kept as it came.
    if (!points_.empty()) ms = startLocked(ms, key).MS;
    startMS_ = ms;
    return std::string(origin) + "/dvr/" + token_ + "?at=" + std::to_string(ms);
}

// Needs mu_ held and points_ not empty. With keyframes at 1000 and 3000 ms, 2500 gives 1000; 500
// has no keyframe before it and falls back to the clock points, then to the oldest of them.
ClockPoint DVR::startLocked(std::int64_t ms, bool& key) const {
    const auto atOrBefore = [ms](const std::deque<ClockPoint>& list) {
        auto after = std::upper_bound(list.begin(), list.end(), ms,
                                      [](std::int64_t value, const ClockPoint& p) { return value < p.MS; });
        return after == list.begin() ? list.end() : std::prev(after);
    };
    const auto keyframe = atOrBefore(keys_);
    // A keyframe counts only when the tables to be sent ahead of it are known.
    key = keyframe != keys_.end() && !tables_.empty();
    if (key) return *keyframe;
    const auto point = atOrBefore(points_);
    return point == points_.end() ? points_.front() : *point;
}

std::int64_t DVR::Offset() {
    std::lock_guard lock(mu_);
    return startMS_;
}

std::filesystem::path DVR::Folder() {
    std::lock_guard lock(mu_);
    return dir_;
}

}  // namespace vornex
