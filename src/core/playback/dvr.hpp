#pragma once
// The live timeshift buffer as the loopback server sees it: the owner of every /dvr/ address.
// A buffer with no recording answers every address with 404.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/local_http.hpp"

namespace vornex {

class DVR {
public:
    static constexpr std::int64_t kDefaultLimit = 201'326'592;  // 192 MiB of recording kept on disk

    // A byte of the recording and the moment of the stream's clock it belongs to.
    struct ClockPoint {
        std::int64_t MS = 0;
        std::int64_t Offset = 0;
    };

    DVR() = default;
    DVR(const DVR&) = delete;
    DVR& operator=(const DVR&) = delete;

    // Answers every request whose path begins with "/dvr/", including its own 404s.
    void Serve(LocalRequest& request, ResponseWriter& response);
    // Ends the recording, if any; every serving address stops working.
    void Stop();

    bool recording() const;

private:
    void stopLocked();
    void signal();

    mutable std::mutex mu_;  // guards every field below except life_
    std::mutex life_;        // serialises Start and Stop
    std::int64_t limit_ = kDefaultLimit;
    bool done_ = true;
    std::condition_variable changed_;  // wakes waiters whenever the recording changes
    std::uint64_t changes_ = 0;
    std::string token_;  // secret part of the serving address; empty when nothing records
    std::vector<ClockPoint> points_;
    std::int64_t pid_ = -1;       // PCR stream, not seen yet
    std::int64_t firstPCR_ = -1;  // not seen yet
};

}  // namespace vornex
