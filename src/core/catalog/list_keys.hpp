#pragma once
// The listing keys of a catalogue list's items (normalised name, group, years, rating, quality),
// made in list order on the reading thread or, for large lists, on a worker thread of their own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/large_buffer.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/catalog/group_keys.hpp"

namespace vornex {

// Lists expected to hold fewer items are keyed on the reading thread: a thread costs more.
constexpr std::size_t kWorkerItems = 4096;
constexpr std::size_t kBatchItems = 512;

// The listing keys of one item.
struct ItemKeys {
    TextRef normName;
    double ratingValue = 0;
    std::uint32_t group = 0;
    std::uint16_t titleYear = 0;
    std::uint16_t sortYear = 0;
    std::int8_t quality = 0;
};

void assignKeys(CatalogEntry& entry, const ItemKeys& keys);
// Appends `text` and tells where it lies; a buffer beyond 4 GiB throws std::length_error.
TextRef appendText(LargeText& buffer, std::string_view text);

// Makes the keys of items in list order: group numbers follow first appearance. Keeps the names
// and groups apart from the list while it is built, on cache lines of their own, so that a worker
// thread making keys never shares a line with the reader filling the list.
class alignas(64) ListKeyMaker {
public:
    ListKeyMaker(std::string_view kind, std::size_t items);
    ItemKeys make(std::string_view name, std::string_view releaseYear, std::string_view rating);
    // What the list keeps once every item is keyed.
    LargeText takeNames() { return std::move(names_); }
    GroupKeys takeGroups() { return std::move(groups_); }

private:
    std::string kind_;
    LargeText names_;
    GroupKeys groups_;
    std::string key_, normName_;
};

// Runs a ListKeyMaker on a thread of its own, fed in batches of the texts it reads, so that the
// keys of a large list cost next to nothing beside reading the answer.
// Aligned to a cache line, as is `maker_` below: the reader writes `filling_` for every item while
// the worker thread reads its own fields, and fields of both on one line would bounce it between
// the two cores at every item.
class alignas(64) ListKeyWorker {
public:
    explicit ListKeyWorker(ListKeyMaker& maker, std::size_t items) : maker_(maker) {
        keys_.reserve(items);
        filling_.reserve();
        thread_ = std::thread([this] { run(); });
    }

    ~ListKeyWorker() { stop(); }

    void push(std::string_view name, std::string_view releaseYear, std::string_view rating) {
        filling_.add(name, releaseYear, rating);
        if (filling_.size() < kBatchItems) return;
        std::lock_guard lock(mu_);
        if (failure_) std::rethrow_exception(failure_);
        ready_.push_back(std::move(filling_));
        if (spare_.empty()) {
            filling_ = Batch{};
            filling_.reserve();
        } else {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        wake_.notify_one();
    }

    // The keys of every item pushed, in order.
    std::vector<ItemKeys> finish() {
        {
            std::lock_guard lock(mu_);
            ready_.push_back(std::move(filling_));
        }
        stop();
        if (failure_) std::rethrow_exception(failure_);
        return std::move(keys_);
    }

private:
    struct Batch {
        std::string texts;
        std::vector<std::uint32_t> sizes;  // name, year, rating of each item

        void reserve() {
            texts.reserve(kBatchItems * 48);
            sizes.reserve(kBatchItems * 3);
        }
        void add(std::string_view name, std::string_view releaseYear, std::string_view rating) {
            for (std::string_view text : {name, releaseYear, rating}) {
                texts.append(text);
                sizes.push_back(static_cast<std::uint32_t>(text.size()));
            }
        }
        std::size_t size() const { return sizes.size() / 3; }
        void clear() {
            texts.clear();
            sizes.clear();
        }
    };

    void stop() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void run() {
        try {
            for (Batch batch; next(batch); recycle(std::move(batch))) makeKeys(batch);
        } catch (...) {
            std::lock_guard lock(mu_);
            failure_ = std::current_exception();
        }
    }

    // Waits for a batch; false once the builder is done and every batch handed over is made.
    bool next(Batch& batch) {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return !ready_.empty() || done_; });
        if (ready_.empty()) return false;
        batch = std::move(ready_.front());
        ready_.pop_front();
        return true;
    }

    void recycle(Batch&& batch) {
        batch.clear();
        std::lock_guard lock(mu_);
        spare_.push_back(std::move(batch));
    }

    void makeKeys(const Batch& batch) {
        std::string_view texts = batch.texts;
        for (std::size_t i = 0; i < batch.sizes.size(); i += 3) {
            std::string_view name = texts.substr(0, batch.sizes[i]);
            texts.remove_prefix(batch.sizes[i]);
            std::string_view releaseYear = texts.substr(0, batch.sizes[i + 1]);
            texts.remove_prefix(batch.sizes[i + 1]);
            std::string_view rating = texts.substr(0, batch.sizes[i + 2]);
            texts.remove_prefix(batch.sizes[i + 2]);
            keys_.push_back(maker_.make(name, releaseYear, rating));
        }
    }

    // The reader's own, the worker's own and the shared state, each on lines of its own.
    alignas(64) Batch filling_;
    // A reference, not an owner: the Builder owns the maker and destroys this worker first.
    alignas(64) ListKeyMaker& maker_;
    std::vector<ItemKeys> keys_;
    alignas(64) std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Batch> ready_;
    std::vector<Batch> spare_;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace vornex
