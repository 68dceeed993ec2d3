/*
 * Decides which entries of a list a page request keeps. KeptFlags splits the list into contiguous
 * ranges, and flagRange passes each entry through CorrectedEntries::consider and then
 * EntryFilter::keeps, writing one byte per entry. An entry stays only when it passes the hidden
 * categories, the query, the year and the actor, in that order, so the cast text is normalised
 * only for entries the cheaper tests let through. The ranges share one vector of flags but write
 * separate elements of it.
 */
#include "core/catalog/entry_filter.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The filter as the only text `year` could give: a year of four digits, else none at all.
int wantedYear(const std::string& filter) {
    if (filter.empty()) return 0;
    int value = yearNumber(filter);
    // "99" gives -1 whatever yearNumber reads in it, so the filter matches nothing; 0 would switch
    // it off.
    return filter.size() == 4 && value ? value : -1;
}

// One key per title, so that an entry can match under either of them in matchesActor. Without an
// actor that test returns before it reads the set, which can stay empty.
std::unordered_set<std::string> discoverKeys(const OrderInputs& request) {
    std::unordered_set<std::string> keys;
    if (request.actor.empty()) return keys;
    for (const Value& match : request.discoverMatches) {
        const std::string matchYear = Text(match["year"]);
        for (const char* title : {"title", "original_title"})
            keys.insert(canonicalKey(request.kind, Text(match[title]), matchYear));
    }
    return keys;
}

// Lists this long are filtered on several threads; a thread costs more than filtering a shorter one.
constexpr std::size_t kItemsPerThread = 65536;
constexpr unsigned kMaxThreads = 4;

// Each thread has its own corrected copies and filter: they change as they are used.
void flagRange(const CatalogList& source, const OrderInputs& request, std::vector<std::uint8_t>& kept,
               std::size_t from, std::size_t to) {
    CorrectedEntries corrected(source, request.corrections);
    // The filter refers to `corrected` and reads the copies consider adds to it, so consider has
    // to run first for each entry.
    const EntryFilter filter(source, request, corrected);
    for (std::size_t i = from; i < to; ++i)
        kept[i] = filter.keeps(corrected.consider(static_cast<std::uint32_t>(i)));
}

}  // namespace

// GroupOrder skips KeptFlags when this is false and takes every entry as kept, so a test added to
// EntryFilter::keeps needs its condition here too.
bool FiltersEntries(const OrderInputs& request) {
    return !request.hiddenCategories.empty() || !request.query.empty() || !request.year.empty() ||
           !request.actor.empty();
}

std::vector<std::uint8_t> KeptFlags(const CatalogList& source, const OrderInputs& request) {
    // Bytes, not vector<bool>: threads may write neighbouring bytes at once, but not bits packed
    // in one word.
    std::vector<std::uint8_t> kept(source.size());
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound.
    const std::size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    const std::size_t parts = std::clamp<std::size_t>(source.size() / kItemsPerThread, 1, cores);
    // Rounded up so that the parts cover the list: 200,000 entries on four cores make 3 parts with
    // a step of 66,667, the last one ending at 200,000.
    const std::size_t step = (source.size() + parts - 1) / parts;
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(parts);
    std::size_t leftFrom = source.size();  // from here on, no thread could be had: filtered here
    for (std::size_t part = 1; part < parts && leftFrom == source.size(); ++part) {
        const std::size_t from = part * step, to = std::min(source.size(), from + step);
        try {
            threads.emplace_back([&, part, from, to] {
                try {
                    flagRange(source, request, kept, from, to);
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it is
                    // carried to the caller.
                    failures[part] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            leftFrom = from;
        }
    }
    try {
        flagRange(source, request, kept, 0, std::min(source.size(), step));
        flagRange(source, request, kept, leftFrom, source.size());
    } catch (...) {
        failures[0] = std::current_exception();
    }
    // Joined before anything is rethrown: the threads use this function's locals, and destroying a
    // joinable thread terminates the process.
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return kept;
}

EntryFilter::EntryFilter(const CatalogList& source, const OrderInputs& request,
                         const CorrectedEntries& corrected)
    : source_(source),
      request_(request),
      corrected_(corrected),
      wantedYear_(wantedYear(request.year)),
      discoverKeys_(discoverKeys(request)) {}

bool EntryFilter::keeps(const Kept& kept) const {
    const CatalogEntry& entry = source_.entry(kept.index);
    return !isHidden(entry) && matchesQuery(entry) && matchesYear(kept) && matchesActor(kept);
}

bool EntryFilter::isHidden(const CatalogEntry& entry) const {
    if (request_.hiddenCategories.empty()) return false;
    for (std::uint32_t n = 0; n < entry.categoryCount; ++n)
        if (request_.hiddenCategories.contains(source_.category(entry, n))) return true;
    return false;
}

bool EntryFilter::matchesQuery(const CatalogEntry& entry) const {
    return request_.query.empty() || source_.normName(entry).find(request_.query) != std::string::npos;
}

bool EntryFilter::matchesYear(const Kept& kept) const {
    if (wantedYear_ == 0) return true;
    int found = corrected_.titleYear(kept);
    // year(details year + " " + Year + " " + Name): the details come first when they hold one.
    auto details = request_.detailsYears.find(source_.text(source_.entry(kept.index).id));
    if (details != request_.detailsYears.end()) {
        // A details year that reads as 0 leaves the title's year. With 1999 wanted, a title year
        // of 1999 and details of 2001, the entry is dropped.
        if (int detailsYear = yearNumber(details->second)) found = detailsYear;
    }
    return found == wantedYear_;
}

bool EntryFilter::castNamesActor(std::string_view cast) const {
    normalCast_.clear();
    appendNorm(normalCast_, cast);
    // The actor is searched for as given, so it must already be normalised as the cast is.
    return normalCast_.find(request_.actor) != std::string::npos;
}

bool EntryFilter::matchesActor(const Kept& kept) const {
    if (request_.actor.empty()) return true;
    if (castNamesActor(corrected_.cast(kept))) return true;
    const CatalogEntry& entry = source_.entry(kept.index);
    if (auto line = request_.castLines.find(source_.text(entry.id)); line != request_.castLines.end()) {
        if (castNamesActor(line->second)) return true;
    }
    return discoverKeys_.contains(corrected_.groupKey(corrected_.group(kept)));
}

}  // namespace vornex
