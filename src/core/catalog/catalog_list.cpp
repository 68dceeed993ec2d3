#include "core/catalog/catalog_list.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/catalog/variants.hpp"

namespace vornex {

double ratingNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(number)) return 0;
    return number;
}

std::uint16_t titleYearOf(std::string_view releaseYear, std::string_view name) {
    // No run of four digits can cross the space between the two.
    int found = yearNumber(releaseYear);
    return static_cast<std::uint16_t>(found ? found : yearNumber(name));
}

std::uint16_t sortYearOf(std::string_view releaseYear, std::string_view name) {
    if (int found = yearNumber(releaseYear)) return static_cast<std::uint16_t>(found);
    // Only a run across the joint can come before one inside the name.
    std::string joint(releaseYear.substr(releaseYear.size() - std::min<std::size_t>(3, releaseYear.size())));
    joint.append(name.substr(0, 3));
    if (int found = yearNumber(joint)) return static_cast<std::uint16_t>(found);
    return static_cast<std::uint16_t>(yearNumber(name));
}

namespace {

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

void assignKeys(CatalogEntry& entry, const ItemKeys& keys) {
    entry.normName = keys.normName;
    entry.ratingValue = keys.ratingValue;
    entry.group = keys.group;
    entry.titleYear = keys.titleYear;
    entry.sortYear = keys.sortYear;
    entry.quality = keys.quality;
}

TextRef appendText(LargeText& buffer, std::string_view text) {
    if (buffer.size() + text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("catalogue list too large");
    TextRef ref{static_cast<std::uint32_t>(buffer.size()), static_cast<std::uint32_t>(text.size())};
    buffer.append(text);
    return ref;
}

}  // namespace

// Makes the keys of items in list order: group numbers follow first appearance. Keeps the names
// and groups apart from the list while it is built, on cache lines of their own, so that a worker
// thread making keys never shares a line with the reader filling the list.
class alignas(64) CatalogList::Builder::KeyMaker {
public:
    KeyMaker(std::string_view kind, std::size_t items) : kind_(kind) {
        names_.reserve(items * 32);
        groups_.reserve(items / 2);
    }

    ItemKeys make(std::string_view name, std::string_view releaseYear, std::string_view rating) {
        ItemKeys keys;
        key_.clear();
        appendCanonicalKey(key_, kind_, name, releaseYear);
        const std::uint32_t hash = GroupKeys::hashOf(key_);
        groups_.prefetch(hash);
        normName_.clear();
        appendNorm(normName_, name);
        keys.normName = appendText(names_, normName_);
        keys.ratingValue = ratingNumber(rating);
        keys.titleYear = titleYearOf(releaseYear, name);
        keys.sortYear = sortYearOf(releaseYear, name);
        keys.quality = static_cast<std::int8_t>(qualityRankOfName(name));
        keys.group = groups_.intern(key_, hash);
        return keys;
    }

    void moveInto(CatalogList& list) {
        list.names_ = std::move(names_);
        list.groups_ = std::move(groups_);
    }

private:
    std::string kind_;
    LargeText names_;
    GroupKeys groups_;
    std::string key_, normName_;
};

// Runs a KeyMaker on a thread of its own, fed in batches of the texts it reads, so that the keys
// of a large list cost next to nothing beside reading the answer.
class alignas(64) CatalogList::Builder::KeyWorker {
public:
    explicit KeyWorker(KeyMaker& maker, std::size_t items) : maker_(maker) {
        keys_.reserve(items);
        filling_.reserve();
        thread_ = std::thread([this] { run(); });
    }

    ~KeyWorker() { stop(); }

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
    alignas(64) KeyMaker& maker_;
    std::vector<ItemKeys> keys_;
    alignas(64) std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Batch> ready_;
    std::vector<Batch> spare_;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

CatalogList::Builder::Builder(std::string_view kind, std::size_t textBytes, std::size_t items)
    : list_(new CatalogList(kind)), keys_(new KeyMaker(kind, items)) {
    list_->texts_.reserve(textBytes);
    list_->entries_.reserve(items);
    if (items >= kWorkerItems && std::thread::hardware_concurrency() > 1) {
        try {
            worker_ = std::make_unique<KeyWorker>(*keys_, items);
        } catch (const std::system_error&) {
            // No thread to be had: the keys are made here.
        }
    }
}

CatalogList::Builder::~Builder() = default;

TextRef CatalogList::Builder::keep(std::string_view text) {
    return appendText(list_->texts_, text);
}

void CatalogList::Builder::add(const MediaView& item) {
    // Filled in place: an entry built aside and copied in stalls on reading back what was just
    // written.
    CatalogEntry& entry = list_->entries_.emplace_back();
    entry.epgChannelID = keep(item.epgChannelID);
    entry.id = keep(item.id);
    entry.name = keep(item.name);
    entry.cover = keep(item.cover);
    entry.extension = keep(item.extension);
    entry.year = keep(item.year);
    entry.rating = keep(item.rating);
    entry.cast = keep(item.cast);
    entry.plot = keep(item.plot);
    entry.genre = keep(item.genre);
    entry.firstCategory = static_cast<std::uint32_t>(list_->categories_.size());
    if (item.categories) {
        for (std::string_view id : *item.categories) list_->categories_.push_back(keep(id));
        entry.categoryCount = static_cast<std::uint32_t>(item.categories->size());
    }
    entry.archive = item.archive;
    entry.added = item.added;
    if (worker_)
        worker_->push(item.name, item.year, item.rating);
    else
        assignKeys(entry, keys_->make(item.name, item.year, item.rating));
}

void CatalogList::Builder::add(const Media& media) {
    std::vector<std::string_view> categories(media.categories.begin(), media.categories.end());
    add(MediaView{media.epgChannelID, media.id, media.name, media.cover, media.extension, media.year,
                  media.rating, media.cast, media.plot, media.genre, &categories, media.archive,
                  media.added});
}

std::shared_ptr<const CatalogList> CatalogList::Builder::finish() {
    if (worker_) {
        const std::vector<ItemKeys> keys = worker_->finish();
        worker_.reset();
        for (std::size_t i = 0; i < keys.size(); ++i) assignKeys(list_->entries_[i], keys[i]);
    }
    keys_->moveInto(*list_);
    return std::move(list_);
}

std::shared_ptr<const CatalogList> MakeCatalogList(std::string_view kind, const std::vector<Media>& items) {
    CatalogList::Builder builder(kind);
    for (const Media& media : items) builder.add(media);
    return builder.finish();
}

Media CatalogList::media(std::size_t index) const {
    const CatalogEntry& entry = entries_[index];
    Media media;
    media.epgChannelID = text(entry.epgChannelID);
    media.id = text(entry.id);
    media.name = text(entry.name);
    media.kind = kind_;
    media.categories.reserve(entry.categoryCount);
    for (std::uint32_t n = 0; n < entry.categoryCount; ++n) media.categories.emplace_back(category(entry, n));
    media.cover = text(entry.cover);
    media.extension = text(entry.extension);
    media.year = text(entry.year);
    media.rating = text(entry.rating);
    media.archive = entry.archive;
    media.added = entry.added;
    media.cast = text(entry.cast);
    media.plot = text(entry.plot);
    media.genre = text(entry.genre);
    return media;
}

std::optional<std::size_t> CatalogList::indexOf(std::string_view id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (text(entries_[i].id) == id) return i;
    return std::nullopt;
}

std::optional<std::uint32_t> CatalogList::groupOf(std::string_view key) const {
    return groups_.find(key);
}

const std::vector<std::uint32_t>& CatalogList::nameOrder() const {
    std::call_once(nameOrderBuilt_, [this] {
        nameOrder_.resize(entries_.size());
        std::iota(nameOrder_.begin(), nameOrder_.end(), 0u);
        std::stable_sort(nameOrder_.begin(), nameOrder_.end(), [this](std::uint32_t a, std::uint32_t b) {
            return normName(entries_[a]) < normName(entries_[b]);
        });
    });
    return nameOrder_;
}

}  // namespace vornex
