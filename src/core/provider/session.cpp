#include "core/provider/session.hpp"

#include <mutex>

namespace vornex {

Session::Session(std::shared_ptr<vornex::Client> client, vornex::Profile profile, const Context& parent)
    : Client(std::move(client)), Profile(std::move(profile)), Ctx(parent.WithCancel()) {}

Profile Session::Snapshot() const {
    std::shared_lock lock(mu);
    return Profile;
}

}  // namespace vornex
