/*
 * Builds and reads a list whose entries hold offsets into shared text buffers instead of strings
 * of their own. A Builder takes items through add, then may join finished lists, and finish hands
 * over the result. Sort names and groups come from a ListKeyMaker, either during add or on a
 * worker whose keys are filled in afterwards. All add calls must come before the first join or
 * finish, because names and groups are taken from the key maker only once.
 */
#include "core/catalog/catalog_list.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/catalog/list_keys.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {

double ratingNumber(std::string_view text) {
    // std::from_chars refuses a leading plus sign, so one is removed: "+7.5" gives 7.5.
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number, so "7.5/10" and an empty text give 0. NaN also becomes 0,
    // since it has no place in an ordering.
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(number)) return 0;
    return number;
}

std::uint16_t titleYearOf(std::string_view releaseYear, std::string_view name) {
    // No run of four digits can cross the space between the two.
    int found = yearNumber(releaseYear);
    return static_cast<std::uint16_t>(found ? found : yearNumber(name));
}

// Reads the two texts as if they were written together without a space, unlike titleYearOf. For
// "20" and "24 h" the joint is "2024 ", a run of four digits that neither text holds alone. Three
// characters from each side suffice, as a run across the joint has at least one digit on either
// side.
std::uint16_t sortYearOf(std::string_view releaseYear, std::string_view name) {
    if (int found = yearNumber(releaseYear)) return static_cast<std::uint16_t>(found);
    // Only a run across the joint can come before one inside the name.
    std::string joint(releaseYear.substr(releaseYear.size() - std::min<std::size_t>(3, releaseYear.size())));
    joint.append(name.substr(0, 3));
    if (int found = yearNumber(joint)) return static_cast<std::uint16_t>(found);
    return static_cast<std::uint16_t>(yearNumber(name));
}

CatalogList::Builder::Builder(std::string_view kind, std::size_t textBytes, std::size_t items,
                              KeyThread keyThread)
    : list_(new CatalogList(kind)), keys_(new ListKeyMaker(kind, items)) {
    list_->texts_.reserve(textBytes);
    list_->entries_.reserve(items);
    // hardware_concurrency() may answer 0 when the count is unknown, in which case no worker is
    // started either.
    if (keyThread == KeyThread::ownForLargeLists && items >= kWorkerItems &&
        std::thread::hardware_concurrency() > 1) {
        try {
            worker_ = std::make_unique<ListKeyWorker>(*keys_, items);
        } catch (const std::system_error&) {
            // No thread to be had: the keys are made here.
        }
    }
}

CatalogList::Builder::~Builder() = default;

// The reference holds an offset and a size, not a pointer, so it stays valid when texts_ moves to
// a larger allocation.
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
    // An item's categories lie next to each other in the list's categories_, so the entry needs
    // only the first index and the count.
    entry.firstCategory = static_cast<std::uint32_t>(list_->categories_.size());
    if (item.categories) {
        for (std::string_view id : *item.categories) list_->categories_.push_back(keep(id));
        entry.categoryCount = static_cast<std::uint32_t>(item.categories->size());
    }
    entry.archive = item.archive;
    entry.added = item.added;
    // The worker's keys are matched to entries by position in finishKeys, so each entry must be
    // pushed exactly once and in the order of entries_.
    if (worker_)
        worker_->push(item.name, item.year, item.rating);
    else
        assignKeys(entry, keys_->make(item.name, item.year, item.rating));
}

void CatalogList::Builder::add(const Media& media) {
    // These views point into `media` and need to last only for the call, since add copies the text
    // they show.
    std::vector<std::string_view> categories(media.categories.begin(), media.categories.end());
    add(MediaView{media.epgChannelID, media.id, media.name, media.cover, media.extension, media.year,
                  media.rating, media.cast, media.plot, media.genre, &categories, media.archive,
                  media.added});
}

// Moves the list out, so the builder has none left and must not be used again.
std::shared_ptr<const CatalogList> CatalogList::Builder::finish() {
    startJoining();
    return std::move(list_);
}

void CatalogList::Builder::join(const CatalogList& next) {
    startJoining();
    append(next);
}

// Completes the builder's own items before other lists are appended, and does so once. A second
// finishKeys would replace the names_ and groups_ that already include joined parts.
void CatalogList::Builder::startJoining() {
    if (joining_) return;
    finishKeys();
    joining_ = true;
}

void CatalogList::Builder::finishKeys() {
    if (worker_) {
        const std::vector<ItemKeys> keys = worker_->finish();
        worker_.reset();
        // Nothing has been appended yet, so entries_[i] is still the item pushed as number i.
        for (std::size_t i = 0; i < keys.size(); ++i) assignKeys(list_->entries_[i], keys[i]);
    }
    list_->names_ = keys_->takeNames();
    list_->groups_ = keys_->takeGroups();
}

namespace {

// Room for `more` elements, doubling: parts joined one by one would otherwise copy the list at each.
template <class Vector>
void reserveMore(Vector& vector, std::size_t more) {
    // A full vector of 100 asked for 10 more gets room for 200; asked for 150 more, it gets 250.
    if (vector.size() + more > vector.capacity())
        vector.reserve(std::max(vector.size() + more, vector.capacity() * 2));
}

}  // namespace

void CatalogList::Builder::append(const CatalogList& part) {
    CatalogList& list = *list_;
    // Offsets are 32 bits wide. The sums are made in std::size_t and checked before anything is
    // appended, so a part that is refused leaves no half-joined data.
    if (list.texts_.size() + part.texts_.size() > std::numeric_limits<std::uint32_t>::max() ||
        list.names_.size() + part.names_.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("catalogue list too large");
    // The bases must be read before the appends below change the sizes. If the list holds 1000
    // bytes of text, a part's reference to offset 40 becomes 1040.
    const auto textBase = static_cast<std::uint32_t>(list.texts_.size());
    const auto nameBase = static_cast<std::uint32_t>(list.names_.size());
    const auto categoryBase = static_cast<std::uint32_t>(list.categories_.size());
    list.texts_.append(part.texts_.view());
    list.names_.append(part.names_.view());
    // The part numbers its groups in order of first appearance in it: interned in that order, they
    // keep the order of first appearance over the whole list.
    std::vector<std::uint32_t> groupOf(part.groups_.size());
    // If the list has groups a = 0 and b = 1 and the part has b = 0 and c = 1, groupOf becomes {1,
    // 2}.
    for (std::uint32_t group = 0; group < groupOf.size(); ++group)
        groupOf[group] = list.groups_.intern(part.groups_.key(group));
    reserveMore(list.categories_, part.categories_.size());
    for (TextRef ref : part.categories_) list.categories_.push_back({ref.offset + textBase, ref.size});
    reserveMore(list.entries_, part.entries_.size());
    // Each entry is copied because the part is const and keeps its own offsets.
    for (CatalogEntry entry : part.entries_) {
        // Every TextRef into texts_ must be listed here; one left out would point into the text of
        // an earlier part. normName refers to names_ and is moved by its own base.
        for (TextRef* ref : {&entry.epgChannelID, &entry.id, &entry.name, &entry.cover, &entry.extension,
                             &entry.year, &entry.rating, &entry.cast, &entry.plot, &entry.genre})
            ref->offset += textBase;
        entry.normName.offset += nameBase;
        entry.firstCategory += categoryBase;
        entry.group = groupOf[entry.group];
        list.entries_.push_back(entry);
    }
}

std::shared_ptr<const CatalogList> MakeCatalogList(std::string_view kind, const std::vector<Media>& items) {
    CatalogList::Builder builder(kind);
    for (const Media& media : items) builder.add(media);
    return builder.finish();
}

// Copies the entry's texts back into a separate Media. The index is not checked and must be below
// the number of entries.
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

// Scans from the start, so the cost grows with the list and the first of several equal ids is
// answered.
std::optional<std::size_t> CatalogList::indexOf(std::string_view id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (text(entries_[i].id) == id) return i;
    return std::nullopt;
}

std::optional<std::uint32_t> CatalogList::groupOf(std::string_view key) const {
    return groups_.find(key);
}

}  // namespace vornex
