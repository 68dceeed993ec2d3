#pragma once
// Where a player can begin a transport stream: the packets that start a keyframe of its video, and
// the program tables (PAT, PMT) a demuxer must read first to know that video. Pure code, no I/O.

#include <cstdint>
#include <string>

namespace vornex {

class KeyframeFinder {
public:
    // Looks at the next packet of the stream; true when it starts a keyframe of the video named
    // by the tables seen so far.
    bool Starts(const std::uint8_t* packet);
    // The newest PAT and PMT packets, to send ahead of a keyframe; empty until both are known.
    std::string Tables() const;

private:
    void readPAT(const std::uint8_t* packet);
    void readPMT(const std::uint8_t* packet);

    int pmtPID_ = -1;
    int videoPID_ = -1;
    std::uint8_t videoType_ = 0;
    std::string pat_;  // the whole packet
    std::string pmt_;
};

}  // namespace vornex
