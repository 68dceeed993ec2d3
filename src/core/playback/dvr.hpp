#pragma once
// The live timeshift buffer as the loopback server sees it: the owner of every /dvr/ address.
// A buffer with no recording answers every address with 404.

#include <mutex>
#include <string>

#include "core/net/local_http.hpp"

namespace vornex {

class DVR {
public:
    DVR() = default;
    DVR(const DVR&) = delete;
    DVR& operator=(const DVR&) = delete;

    // Answers every request whose path begins with "/dvr/", including its own 404s.
    void Serve(LocalRequest& request, ResponseWriter& response);
    // Ends the recording, if any; every serving address stops working.
    void Stop();

private:
    std::mutex mu_;      // guards token_
    std::string token_;  // secret part of the serving address; empty when nothing records
};

}  // namespace vornex
