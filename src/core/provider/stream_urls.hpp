#pragma once
// The addresses the player opens (PlayURL and ReplayURL are operations of Session, defined in
// stream_urls.cpp): <route>/<kind>/<user>/<password>/<id>.<extension> and the catch-up form
// <route>/timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<id>.ts.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace vornex {

// An address and the user agent the player must send with it.
struct StreamAddress {
    std::string address;
    std::string agent;
    std::int64_t from = 0;  // seconds into a catch-up programme where the address starts
};

// Where a catch-up programme of `length` seconds can start when asked to start `at` seconds in:
// catch-up addresses name whole minutes, and the last minute is the latest start.
std::int64_t CatchUpStart(std::int64_t at, std::int64_t length);

// `text` as one URL path segment: everything but letters, digits and "-._~$&+:=@" percent-encoded,
// and the dots of "." or ".." too so that the segment cannot climb the path.
std::string PathSegment(std::string_view text);

// The live extension an account's player-API answer allows: "m3u8" only when it lists "m3u8" and
// not "ts" and the compatibility preference is off; "ts" otherwise.
std::string LiveExtension(const Value& info, bool compatibility);

}  // namespace vornex
