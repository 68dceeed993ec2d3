#pragma once
// The App's player for the playback methods; a build without one answers them with a clear error.

#include <memory>

#include "core/base/errors.hpp"
#include "core/playback/player.hpp"

namespace vornex {

inline Player& PlayerOf(const std::shared_ptr<Player>& player) {
    if (!player) throw Error("Le lecteur vidéo n’est pas disponible.");
    return *player;
}

}  // namespace vornex
