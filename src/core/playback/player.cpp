/*
 * Decodes the page's rectangle by walking the Fields<Rect> table, each field on its own so that
 * one failure cannot stop the next.
 */
#include "core/playback/player.hpp"

namespace vornex {

namespace {

template <class Member>
void decodeField(const Value& args, Rect& rect, const Field<Rect, Member>& field) {
    try {
        record_detail::decode(args[field.key], rect.*(field.member), field.key);
    } catch (const RecordError&) {
        // Sets the member to zero whatever the failed decode left in it.
        rect.*(field.member) = Member{};
    }
}

}  // namespace

Rect DecodeRect(const Value& args) {
    Rect rect;
    // Arguments that are not a map give an all-zero, invisible rectangle.
    if (!args.isMap()) return rect;
    std::apply([&](const auto&... field) { (decodeField(args, rect, field), ...); }, Fields<Rect>::list);
    return rect;
}

}  // namespace vornex
