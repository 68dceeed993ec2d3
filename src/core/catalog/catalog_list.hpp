#pragma once
// A provider list as the session caches it: every item's texts packed in one buffer, with the keys
// every listing needs computed once when the list is built, so that a page request filters, sorts
// and groups without running the text rules over the whole list again. Never modified once built;
// shared read-only. Items come out as Media copies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/large_buffer.hpp"
#include "core/catalog/group_keys.hpp"
#include "core/catalog/list_orders.hpp"
#include "core/store/records.hpp"

namespace vornex {

class ListKeyMaker;
class ListKeyWorker;

// A text inside the list's buffer.
struct TextRef {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// One item as read, its texts still owned by the reader.
struct MediaView {
    std::string_view epgChannelID, id, name, cover, extension, year, rating, cast, plot, genre;
    const std::vector<std::string_view>* categories = nullptr;
    std::int64_t archive = 0;
    std::int64_t added = 0;
};

struct CatalogEntry {
    TextRef epgChannelID, id, name, cover, extension, year, rating, cast, plot, genre;
    TextRef normName;  // norm(Name), in the list's names buffer
    std::uint32_t firstCategory = 0;
    std::uint32_t categoryCount = 0;
    std::int64_t archive = 0;
    std::int64_t added = 0;
    double ratingValue = 0;       // Rating as a decimal number; 0 when unreadable
    std::uint32_t group = 0;      // its canonical key, as an index into the list's keys
    std::uint16_t titleYear = 0;  // year of Year + " " + Name; 0 when none
    std::uint16_t sortYear = 0;   // year of Year immediately followed by Name
    std::int8_t quality = 0;
};

// Rating text read as a decimal number; unreadable text gives 0.
double ratingNumber(std::string_view text);
// year(Year + " " + Name) and year(Year + Name) as numbers.
std::uint16_t titleYearOf(std::string_view releaseYear, std::string_view name);
std::uint16_t sortYearOf(std::string_view releaseYear, std::string_view name);

class CatalogList {
public:
    // Where a builder makes the listing keys of its items.
    enum class KeyThread {
        ownForLargeLists,  // a list expected to hold many items: a second thread while the caller reads on
        caller,            // the caller's, as one of several threads reading parts of one answer
    };

    // Adds items one by one; `textBytes` sizes the text buffer ahead (it still grows when needed).
    class Builder {
    public:
        explicit Builder(std::string_view kind, std::size_t textBytes = 0, std::size_t items = 0,
                         KeyThread keyThread = KeyThread::ownForLargeLists);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        void add(const MediaView& item);
        void add(const Media& media);
        std::shared_ptr<const CatalogList> finish();
        // Appends the items of `next`, a list read from the part of an answer that follows the
        // parts joined so far: as if this builder had read them too, groups numbered in order of
        // first appearance over them all. No items are added after the first join.
        void join(const CatalogList& next);

    private:
        TextRef keep(std::string_view text);
        void finishKeys();
        void startJoining();  // ends the adding of items: the keys are made
        void append(const CatalogList& part);
        std::unique_ptr<CatalogList> list_;
        std::unique_ptr<ListKeyMaker> keys_;
        std::unique_ptr<ListKeyWorker> worker_;  // only for large lists on a machine with two cores
        bool joining_ = false;
    };

    const std::string& kind() const { return kind_; }
    std::size_t size() const { return entries_.size(); }
    const CatalogEntry& entry(std::size_t index) const { return entries_[index]; }
    std::string_view text(TextRef ref) const {
        return std::string_view(texts_.data() + ref.offset, ref.size);
    }
    std::string_view normName(const CatalogEntry& entry) const {
        return std::string_view(names_.data() + entry.normName.offset, entry.normName.size);
    }
    std::string_view category(const CatalogEntry& entry, std::uint32_t n) const {
        return text(categories_[entry.firstCategory + n]);
    }
    // A copy of the item.
    Media media(std::size_t index) const;
    // The first item with this identifier.
    std::optional<std::size_t> indexOf(std::string_view id) const;

    std::size_t groupCount() const { return groups_.size(); }
    const std::string& groupKey(std::uint32_t group) const { return groups_.key(group); }
    // The group of a canonical key when some entry of the list has it.
    std::optional<std::uint32_t> groupOf(std::string_view key) const;
    // Orders of recent page requests; they change with no entry of the list.
    ListOrders& orders() const { return orders_; }

private:
    explicit CatalogList(std::string_view kind) : kind_(kind) {}

    std::string kind_;
    LargeText texts_;
    LargeText names_;  // normalised names side by side: every page scans them
    std::vector<CatalogEntry, LargeAllocator<CatalogEntry>> entries_;
    std::vector<TextRef> categories_;
    GroupKeys groups_;
    mutable ListOrders orders_;
};

// A list of `kind` holding copies of `items` (favourites, history, single remembered items).
std::shared_ptr<const CatalogList> MakeCatalogList(std::string_view kind, const std::vector<Media>& items);

}  // namespace vornex
