#include "core/provider/stream_urls.hpp"

#include <algorithm>

#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/provider/guide.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::string_view kInvalidKind = "Lecture invalide.";
constexpr std::string_view kInvalidFormat = "Format de lecture invalide.";
constexpr std::string_view kNoReplay = "Ce replay n’est pas disponible. Actualisez le guide.";

// Takes an unsigned char so that UTF-8 bytes from 0x80 up fall outside each range and get encoded.
// "/", "?", "#" and "%" are absent from the list because they would change how the address is
// split.
bool keptInSegment(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Letters and digits only, so an extension can add neither a path step nor a query.
bool validExtension(std::string_view extension) {
    return extension.size() >= 1 && extension.size() <= 8 &&
           std::all_of(extension.begin(), extension.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// <route>/<first>/<user>/<password>/
std::string credentialsPath(const vornex::Profile& profile, std::string_view first) {
    return activeBase(profile) + "/" + std::string(first) + "/" + PathSegment(profile.username) + "/" +
           PathSegment(profile.password) + "/";
}

}  // namespace

std::string PathSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // A segment that is just "." or ".." would be resolved as a path step, so its dots are encoded
    // too: ".." becomes "%2E%2E".
    const bool dotsOnly = text == "." || text == "..";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (keptInSegment(c) && !dotsOnly) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: "/" is 0x2F and gives "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Answers "m3u8" only when the account lists it without "ts" and compatibility is off; a missing
// or empty list gives "ts".
std::string LiveExtension(const Value& info, bool compatibility) {
    const Value& formats = Object(Object(info)["user_info"])["allowed_output_formats"];
    bool ts = false, m3u8 = false;
    if (formats.isList()) {
        for (const Value& format : formats.list()) {
            const std::string name = Text(format);
            ts = ts || name == "ts";
            m3u8 = m3u8 || name == "m3u8";
        }
    }
    return m3u8 && !ts && !compatibility ? "m3u8" : "ts";
}

StreamAddress Session::PlayURL(std::string_view kind, std::string_view id, std::string_view extension) const {
    // The identifier goes into the path unencoded, hence the check before anything else.
    CheckID(id);
    if (kind != "live" && kind != "movie" && kind != "series") throw Error(std::string(kInvalidKind));
    const vornex::Profile snapshot = Snapshot();
    std::string chosen =
        kind == "live" ? LiveExtension(snapshot.info, snapshot.prefs.compatibility) : std::string(extension);
    // Reached only by films and episodes, since LiveExtension never answers an empty text.
    if (chosen.empty()) chosen = "mp4";
    if (!validExtension(chosen)) throw Error(std::string(kInvalidFormat));
    return {credentialsPath(snapshot, kind) + std::string(id) + "." + chosen, snapshot.agent};
}

std::int64_t CatchUpStart(std::int64_t at, std::int64_t length) {
    const std::int64_t latest = std::max<std::int64_t>(0, (length - 1) / 60 * 60);
    return std::clamp<std::int64_t>(at / 60 * 60, 0, latest);
}

StreamAddress Session::ReplayURL(const Context& context, std::string_view streamID, std::string_view eventID,
                                 std::int64_t at) {
    const auto events = Guide(context, streamID, false);
    auto programme = std::find_if(events->begin(), events->end(),
                                  [&](const Event& event) { return event.id == eventID && event.replay; });
    if (programme == events->end()) throw Error(std::string(kNoReplay));
    const vornex::Profile snapshot = Snapshot();
    const std::int64_t from = CatchUpStart(at, programme->end - programme->start);
    const std::int64_t start = programme->start + from;
    const std::int64_t minutes = (programme->end - start + 59) / 60;
    return {credentialsPath(snapshot, "timeshift") + std::to_string(minutes) + "/" +
                catchUpStartText(start, zone(snapshot)) + "/" + std::string(streamID) + ".ts",
            snapshot.agent, from};
}

}  // namespace vornex
