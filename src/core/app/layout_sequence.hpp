#pragma once
// The page numbers its video layouts, which travel over parallel connections and may arrive out of
// order: a layout older than one already placed is dropped. The numbering restarts with each load
// of the page, which names itself.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vornex {

class LayoutSequence {
public:
    // Calls `place` unless a newer layout of the same page came first. Unnumbered layouts always
    // pass. `place` runs under the lock, so the host receives the layouts in their order.
    template <class Place>
    bool Apply(std::string_view page, std::int64_t number, Place&& place) {
        std::lock_guard lock(mu_);
        if (number > 0) {
            if (page == page_ && number <= newest_) return false;
            page_ = page;
            newest_ = number;
        }
        place();
        return true;
    }

private:
    // Guards the two fields below; held while `place` hands the layout to the player, and under
    // nothing else.
    std::mutex mu_;
    std::string page_;         // the page load that sent the newest numbered layout
    std::int64_t newest_ = 0;  // its number
};

}  // namespace vornex
