#pragma once
// The filtered, grouped and sorted orders of a list for the last few requests, so that the pages
// after the first are slices. Kept by the list itself: it goes when the list goes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

// Everything that decides which entries a page lists and in which order; the page's place is not
// part of it. Two requests with equal inputs have the same order.
// The maps of cached details (years, cast lines) are part of the key whole, not through a revision
// number: details arrive one title at a time from several threads, and comparing a few kept inputs
// against them costs far less than ordering a 600,000-item list again when one was missed.
struct OrderInputs {
    std::string kind;
    std::string query;  // normalised
    std::string actor;  // normalised
    std::string year;   // as typed
    std::string sort;   // "name", "year", "rating", "new"; anything else keeps the list order

    std::set<std::string, std::less<>> hiddenCategories;  // of this kind
    TextMap<Value> corrections;                           // by item id, for this kind
    TextMap<std::string> detailsYears;                    // by item id: year text of cached details
    TextMap<std::string> castLines;                       // by item id: cast line of cached details
    ValueList discoverMatches;                            // {title, original_title, year}

    friend bool operator==(const OrderInputs&, const OrderInputs&) = default;
};

class GroupOrder;

// The orders of the most recent distinct inputs, newest first. Safe to use from several threads:
// orders are shared, so a page keeps slicing one that a newer request pushed out.
class ListOrders {
public:
    // An order of a 600,000-item list takes up to 14.4 MB.
    static constexpr std::size_t kKept = 4;

    std::shared_ptr<GroupOrder> find(const OrderInputs& inputs);
    void keep(const OrderInputs& inputs, std::shared_ptr<GroupOrder> order);
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::vector<std::pair<OrderInputs, std::shared_ptr<GroupOrder>>> kept_;  // mu_; newest first
};

}  // namespace vornex
