#pragma once
// Helpers of the timeshift tests: transport packets that carry their own serial number, a source the
// test feeds piece by piece, and a request/response pair that calls DVR::Serve without sockets.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/base/errors.hpp"
#include "core/playback/dvr.hpp"

namespace vornex::testing {

// A 188-byte packet of `pid` whose last four bytes hold `serial`; with `pcr`, an adaptation field of
// `adaptationLength` bytes that flags and carries that 33-bit PCR base.
inline std::string TsPacketWith(int pid, std::uint32_t serial, std::optional<std::int64_t> pcr = {},
                                int adaptationLength = 7) {
    std::string packet(188, '\xff');
    packet[0] = 0x47;
    packet[1] = static_cast<char>((pid >> 8) & 0x1f);
    packet[2] = static_cast<char>(pid & 0xff);
    packet[3] = static_cast<char>(pcr ? 0x30 : 0x10);
    if (pcr) {
        const std::uint64_t base = static_cast<std::uint64_t>(*pcr);
        packet[4] = static_cast<char>(adaptationLength);
        packet[5] = 0x10;
        packet[6] = static_cast<char>(base >> 25);
        packet[7] = static_cast<char>(base >> 17);
        packet[8] = static_cast<char>(base >> 9);
        packet[9] = static_cast<char>(base >> 1);
        packet[10] = static_cast<char>(((base & 1) << 7) | 0x7e);
        packet[11] = 0;
    }
    for (int i = 0; i < 4; ++i) packet[184 + i] = static_cast<char>(serial >> (24 - 8 * i));
    return packet;
}

inline std::uint32_t SerialOf(std::string_view packet) {
    std::uint32_t serial = 0;
    for (int i = 0; i < 4; ++i) serial = (serial << 8) | static_cast<std::uint8_t>(packet[184 + i]);
    return serial;
}

// Packets `first`..`first + count - 1` of pid 0x100, a PCR every `pcrEvery` packets advancing
// 40 ms of stream time per packet (so 300 ms pass every 7.5 packets).
inline std::string SerialPackets(std::uint32_t first, std::uint32_t count, std::uint32_t pcrEvery = 10) {
    std::string bytes;
    bytes.reserve(std::size_t{count} * 188);
    for (std::uint32_t serial = first; serial < first + count; ++serial) {
        std::optional<std::int64_t> pcr;
        if (serial % pcrEvery == 0) pcr = std::int64_t{serial} * 3600;
        bytes += TsPacketWith(0x100, serial, pcr);
    }
    return bytes;
}

// A PAT naming the program map on `pmtPID`, a PMT naming one stream of `type` on `videoPID`, as
// single-packet sections (their CRC is not checked here).
inline std::string TablePacket(int pid, std::string section) {
    std::string packet(188, '\xff');
    packet[0] = 0x47;
    packet[1] = static_cast<char>(0x40 | ((pid >> 8) & 0x1f));
    packet[2] = static_cast<char>(pid & 0xff);
    packet[3] = 0x10;
    packet[4] = 0;  // pointer field
    section[1] = static_cast<char>(0xb0 | (((section.size() + 4 - 3) >> 8) & 0x0f));
    section[2] = static_cast<char>((section.size() + 4 - 3) & 0xff);
    section += std::string(4, '\0');  // CRC
    packet.replace(5, section.size(), section);
    return packet;
}
inline std::string PatPacket(int pmtPID) {
    return TablePacket(0, {'\x00', 0, 0, 0, 1, '\xc1', 0, 0, 0, 1, static_cast<char>(0xe0 | (pmtPID >> 8)),
                           static_cast<char>(pmtPID & 0xff)});
}
inline std::string PmtPacket(int pmtPID, int videoPID, std::uint8_t type = 0x1b) {
    return TablePacket(
        pmtPID, {'\x02', 0, 0, 0, 1, '\xc1', 0, 0, static_cast<char>(0xe0 | (videoPID >> 8)),
                 static_cast<char>(videoPID & 0xff), '\xf0', 0, static_cast<char>(type),
                 static_cast<char>(0xe0 | (videoPID >> 8)), static_cast<char>(videoPID & 0xff), '\xf0', 0});
}
// A packet of `pid` starting a PES whose payload begins with `payload`; `randomAccess` sets the
// adaptation field's flag of a keyframe.
inline std::string PesStartPacket(int pid, std::string_view payload, bool randomAccess = false) {
    std::string packet(188, '\xff');
    packet[0] = 0x47;
    packet[1] = static_cast<char>(0x40 | ((pid >> 8) & 0x1f));
    packet[2] = static_cast<char>(pid & 0xff);
    std::size_t at = 4;
    if (randomAccess) {
        packet[3] = 0x30;
        packet[4] = 1;
        packet[5] = 0x40;
        at = 6;
    } else {
        packet[3] = 0x10;
    }
    const std::string pes{0, 0, 1, '\xe0', 0, 0, '\x80', 0, 0};  // no PTS, no header data
    packet.replace(at, pes.size(), pes);
    packet.replace(at + pes.size(), payload.size(), payload);
    return packet;
}

// The provider's body as the test hands it out: pieces, then the end or a failure.
class FedSource : public DVRSource {
public:
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> pieces;
        bool ended = false;
        bool failed = false;
        bool closed = false;  // the recorder let go of the source
    };

    FedSource(std::shared_ptr<Shared> shared, std::size_t fragment, Context context)
        : shared_(std::move(shared)), fragment_(fragment), context_(std::move(context)) {}
    ~FedSource() override {
        std::lock_guard lock(shared_->mu);
        shared_->closed = true;
        shared_->cv.notify_all();
    }

    std::size_t Read(char* buffer, std::size_t capacity) override {
        std::unique_lock lock(shared_->mu);
        auto ready = [&] { return !shared_->pieces.empty() || shared_->ended || shared_->failed; };
        if (!ready() && !context_.Wait(lock, shared_->cv, ready)) context_.Throw();
        if (shared_->pieces.empty()) {
            if (shared_->failed) throw Error("connection reset");
            return 0;
        }
        const std::string& piece = shared_->pieces.front();
        std::size_t size = std::min(capacity, piece.size() - taken_);
        if (fragment_ > 0) size = std::min(size, fragment_);
        piece.copy(buffer, size, taken_);
        taken_ += size;
        if (taken_ == piece.size()) {
            shared_->pieces.pop_front();
            taken_ = 0;
        }
        return size;
    }

private:
    std::shared_ptr<Shared> shared_;
    std::size_t fragment_;
    Context context_;
    std::size_t taken_ = 0;  // bytes of the first piece already read
};

// Feeds a FedSource from the test.
class Feed {
public:
    std::shared_ptr<FedSource::Shared> shared = std::make_shared<FedSource::Shared>();

    // Opens a source for DVR::Start that reads at most `fragment` bytes at a time (0: no limit).
    DVR::SourceOpener Source(std::size_t fragment = 0) {
        return [shared = shared, fragment](const Context& recording) {
            return std::make_unique<FedSource>(shared, fragment, recording);
        };
    }
    void Push(std::string bytes) {
        change([&] { shared->pieces.push_back(std::move(bytes)); });
    }
    void End() {
        change([&] { shared->ended = true; });
    }
    void Fail() {
        change([&] { shared->failed = true; });
    }
    bool Closed() {
        std::lock_guard lock(shared->mu);
        return shared->closed;
    }

private:
    template <typename F>
    void change(F f) {
        std::lock_guard lock(shared->mu);
        f();
        shared->cv.notify_all();
    }
};

class FakeRequest : public LocalRequest {
public:
    explicit FakeRequest(std::string servePath, std::string query = {}) {
        method = "GET";
        path = std::move(servePath);
        rawQuery = std::move(query);
        target = path + (rawQuery.empty() ? "" : "?" + rawQuery);
        context = Context().WithCancel();
    }
    std::string readBody(std::size_t) override { return {}; }
};

// Keeps what a handler answers. Flushes can be held back to stand for a client that stops reading;
// a client that left makes flush throw.
class CapturedResponse : public ResponseWriter {
public:
    void setHeader(std::string_view name, std::string value) override {
        std::lock_guard lock(mu_);
        headers_[std::string(name)] = std::move(value);
    }
    void addHeader(std::string_view name, std::string value) override { setHeader(name, std::move(value)); }
    void removeHeader(std::string_view name) override {
        std::lock_guard lock(mu_);
        headers_.erase(std::string(name));
    }
    void writeHeader(int code) override {
        std::lock_guard lock(mu_);
        if (status_ == 0) status_ = code;
    }
    void write(std::string_view bytes) override {
        std::lock_guard lock(mu_);
        if (status_ == 0) status_ = 200;
        pending_ += bytes;
    }
    void flush() override {
        std::unique_lock lock(mu_);
        const int mine = ++flushes_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !allowed_ || mine <= *allowed_ || gone_; });
        if (gone_) throw Error("peer gone");
        body_ += pending_;
        pending_.clear();
        cv_.notify_all();
    }

    // What the handler left queued when it returned counts as sent.
    void Finish() {
        std::lock_guard lock(mu_);
        body_ += pending_;
        pending_.clear();
    }
    // Flushes after the first `allowed` ones wait for Release(): a client that stopped reading.
    void Hold(int allowed) {
        std::lock_guard lock(mu_);
        allowed_ = allowed;
    }
    void Release() {
        std::lock_guard lock(mu_);
        allowed_.reset();
        cv_.notify_all();
    }
    void Leave() {
        std::lock_guard lock(mu_);
        gone_ = true;
        cv_.notify_all();
    }
    // Waits (up to 20 s) until the body holds at least `size` bytes, or `flushes` flushes started.
    bool WaitForBody(std::size_t size) {
        return waitFor([&] { return body_.size() >= size; });
    }
    bool WaitForFlushes(int flushes) {
        return waitFor([&] { return flushes_ >= flushes; });
    }

    int Status() {
        std::lock_guard lock(mu_);
        return status_;
    }
    std::string Header(const std::string& name) {
        std::lock_guard lock(mu_);
        auto it = headers_.find(name);
        return it == headers_.end() ? "" : it->second;
    }
    std::string Body() {
        std::lock_guard lock(mu_);
        return body_;
    }

private:
    template <typename F>
    bool waitFor(F ready) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20), ready);
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, std::string> headers_;
    int status_ = 0;
    int flushes_ = 0;
    std::optional<int> allowed_;
    bool gone_ = false;
    std::string pending_;
    std::string body_;
};

// One reader of a serving address on its own thread.
class Reader {
public:
    Reader(DVR& dvr, const std::string& path, const std::string& query,
           std::optional<int> allowedFlushes = {})
        : request(path, query) {
        if (allowedFlushes) response.Hold(*allowedFlushes);
        thread_ = std::thread([this, &dvr] {
            dvr.Serve(request, response);
            response.Finish();
            std::lock_guard lock(mu_);
            finished_ = true;
            cv_.notify_all();
        });
    }
    ~Reader() {
        request.context.Cancel();
        response.Leave();
        thread_.join();
    }
    // Waits (up to 20 s) for Serve to return.
    bool WaitFinished() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_; });
    }

    FakeRequest request;
    CapturedResponse response;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::thread thread_;
};

// Serves one address to its end (the recording must be over) and answers status and body.
inline std::pair<int, std::string> ServeAll(DVR& dvr, const std::string& path, const std::string& query) {
    FakeRequest request(path, query);
    CapturedResponse response;
    dvr.Serve(request, response);
    response.Finish();
    return {response.Status(), response.Body()};
}

// "/dvr/<token>" of the current recording.
inline std::string ServePath(DVR& dvr) {
    std::string url = dvr.URL("", 0);
    return url.substr(0, url.find('?'));
}

}  // namespace vornex::testing
