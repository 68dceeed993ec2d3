#include "core/catalog/list_orders.hpp"

#include <algorithm>

namespace vornex {

std::shared_ptr<GroupOrder> ListOrders::find(const OrderInputs& inputs) {
    std::lock_guard lock(mu_);
    auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.first == inputs; });
    if (found == kept_.end()) return nullptr;
    std::rotate(kept_.begin(), found, found + 1);  // the most recently used stays longest
    return kept_.front().second;
}

void ListOrders::keep(const OrderInputs& inputs, std::shared_ptr<GroupOrder> order) {
    std::lock_guard lock(mu_);
    // Two requests that missed together both computed it: the later one replaces the earlier.
    auto same =
        std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.first == inputs; });
    if (same != kept_.end()) kept_.erase(same);
    kept_.emplace(kept_.begin(), inputs, std::move(order));
    if (kept_.size() > kKept) kept_.erase(kept_.begin() + kKept, kept_.end());
}

std::size_t ListOrders::size() const {
    std::lock_guard lock(mu_);
    return kept_.size();
}

}  // namespace vornex
