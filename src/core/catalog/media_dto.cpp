/*
 * Builds the object sent for an item by joining its own fields with what the preferences hold
 * about it. Favourite and resume point are both looked up under one key of kind and identifier, so
 * code that stores them has to build its keys the same way.
 */
#include "core/catalog/media_dto.hpp"

namespace vornex {

std::string preferenceKey(std::string_view kind, std::string_view id) {
    // Replay item "42" gets the key "live:42", the same as the live item "42", so the two share
    // their favourite and resume point.
    std::string key(kind == "replay" ? std::string_view("live") : kind);
    key += ':';
    key += id;
    return key;
}

Value MediaObject(const Media& media, const Preferences& prefs, std::string image) {
    const std::string key = preferenceKey(media.kind, media.id);
    const auto resume = prefs.resumes.find(key);
    // Without a resume point both the position and the duration go out as 0.
    const bool resumed = resume != prefs.resumes.end();
    ValueList categories(media.categories.begin(), media.categories.end());
    return Value{
        {"id", media.id},
        {"name", media.name},
        {"kind", media.kind},
        {"categories", Value(std::move(categories))},
        {"image", std::move(image)},
        {"year", media.year},
        {"rating", media.rating},
        {"archive", Value(static_cast<long long>(media.archive))},
        {"extension", media.extension},
        {"favorite", prefs.favorites.contains(key)},
        {"resume", Value(static_cast<long long>(resumed ? resume->second.position : 0))},
        {"duration", Value(static_cast<long long>(resumed ? resume->second.length : 0))},
    };
}

}  // namespace vornex
