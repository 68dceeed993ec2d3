#pragma once
// The groups of versions a page request keeps of a list, in the request's sort. Only what pages ask
// for is sorted: a first page places its screenful of groups and leaves the others partitioned
// around it, so that a 600,000-item list costs one pass and a partition rather than a full sort.
// Every page is the one a full sort would give, ties included.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "core/catalog/catalog_list.hpp"
#include "core/catalog/list_orders.hpp"

namespace vornex {

class GroupOrder {
public:
    // Filters and groups the list for `inputs`, in one pass; sorts nothing yet. Kept by the list
    // itself (or for one page), so it never outlives `source`.
    GroupOrder(const CatalogList& source, const OrderInputs& inputs);

    std::size_t groupCount() const { return groupCount_; }

    // The groups at [from, to) of the order, each as its members' entry indexes in the sort, ties
    // in list order: the first member is the group's representative. `inputs` are those the order
    // was made of.
    std::vector<std::vector<std::uint32_t>> groups(const OrderInputs& inputs, std::size_t from,
                                                   std::size_t to);

    // One group's place in the sort: its first member in the sort, by the request's sort key.
    struct Head {
        std::uint64_t key;    // the sort key of the member, ascending
        std::uint32_t index;  // that member's entry index
        std::uint32_t first;  // the group's first member in list order, in members_
    };

private:
    struct Member {
        std::uint32_t index;  // in the source list
        std::uint32_t next;   // the group's next member in list order, in members_; kNoIndex at the end
    };

    // Sorts the heads at [from, to); the rest stays partitioned around them.
    void sortRange(std::size_t from, std::size_t to);
    // Makes `at` the start of a run: every head before it goes before every head from it on.
    void cut(std::size_t at);

    const CatalogList& source_;
    const bool byName_;            // keys hold a name's first bytes; whole names break their ties
    std::vector<Member> members_;  // the kept entries in list order; not changed once made
    std::size_t groupCount_ = 0;

    std::mutex mu_;
    std::vector<Head> heads_;           // mu_; one per group, partitioned into runs
    std::map<std::size_t, bool> runs_;  // mu_; where each run starts, and whether it is sorted
};

}  // namespace vornex
