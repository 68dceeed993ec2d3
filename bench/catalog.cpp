// The catalogue against large provider lists served by the fake services (scenario bench-large):
// the movie list fetched and ingested by the session's cache, each list (live, movie, series)
// ingested from its answer's bytes in memory, the resident memory of the cached movie list, and
// catalogue pages on it.
//
//   catalog BASE OUT_DIR [RUNS [pages]]     BASE: the fake's address; OUT_DIR receives each answer's
//                                           bytes as live.json, movie.json and series.json, so that
//                                           the baseline reads the very same text; "pages": only
//                                           the pages, on a movie list fetched once
//
// Lines read by bench/run.sh (medians; 1 MB = 10^6 bytes):
//   catalog_ingest: <MB/s> MB/s <items/s> items/s     the movie list fetched and ingested by the cache
//   ingest_only_<kind>: <MB/s> MB/s <items/s> items/s from the answer's bytes in memory
//   transfer: <ms> ms                                 the movie request alone, as the cache makes it
//   list_memory: <ratio> x json                       resident growth of the cached list / JSON size
//   page_<case>: first <ms> ms, next <ms> ms; listing next <ms> ms, uncached <ms> ms
//       for every sort and a title, actor and year filter: the first page and the median of the
//       next ones through the catalogue method; the next pages of the listing alone, cut from the
//       kept order and with the order made afresh each time (the path without the order cache)

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/app/app.hpp"
#include "core/base/json.hpp"
#include "core/base/large_buffer.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/catalog/listing.hpp"
#include "core/catalog/variants.hpp"
#include "core/provider/catalog_cache.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace {

using namespace vornex;
using namespace vornex::bench;

constexpr int kDefaultRuns = 5;
constexpr int kNextPages = 10;
constexpr std::int64_t kPageSize = 80;

// Every sort, then a title, an actor and a year filter.
struct PageCase {
    const char* name;
    const char* sort;
    const char* query;
    const char* actor;
    const char* year;
};
constexpr PageCase kPageCases[] = {
    {"name", "name", "", "", ""},
    {"year", "year", "", "", ""},
    {"rating", "rating", "", "", ""},
    {"new", "new", "", "", ""},
    {"list-order", "", "", "", ""},
    {"title", "name", "film 12", "", ""},
    {"actor", "year", "", "Camille Laurent", ""},
    {"year-filter", "rating", "", "", "1999"},
};

// Resident bytes after handing freed memory back, so that only live data counts.
long residentBytes() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void reportRate(const char* label, std::size_t bytes, std::size_t items, const std::vector<double>& seconds) {
    const double run = median(seconds);
    std::printf("%s: %.1f MB/s %.0f items/s (median %.1f ms, best %.1f ms)\n", label, bytes / 1e6 / run,
                items / run, run * 1e3, *std::min_element(seconds.begin(), seconds.end()) * 1e3);
}

// The request the catalogue method makes of these arguments when no details are cached and the
// panel knows no filmography.
ListingRequest listingOf(const PageCase& c) {
    ListingRequest request;
    request.kind = "movie";
    request.sort = c.sort;
    request.query = norm(c.query);
    request.actor = norm(c.actor);
    request.year = c.year;
    request.limit = kPageSize;
    return request;
}

// A small answer is read several times in a row for one sample, as the baseline reads it, so that
// a sample lasts long enough for the clock and the scheduler not to decide it.
std::size_t readsPerSample(std::size_t bytes) {
    constexpr std::size_t kSampleBytes = 16'000'000;
    return std::max<std::size_t>(1, kSampleBytes / std::max<std::size_t>(1, bytes));
}

template <class Page>
double medianOfNextPages(std::int64_t count, Page&& page) {
    std::vector<double> next;
    for (std::int64_t i = 1; i <= kNextPages && i * kPageSize < count; ++i)
        next.push_back(timed([&] { page(i * kPageSize); }));
    return next.empty() ? 0 : median(next);
}

// First and next pages through the catalogue method (the page objects included), and the next
// pages of the listing alone with the kept order beside the order made afresh for each page.
void timePages(App& app, const CatalogList& list) {
    const Context context;
    for (const PageCase& c : kPageCases) {
        Value args{{"kind", "movie"},  {"folder", "all"}, {"sort", c.sort},    {"query", c.query},
                   {"actor", c.actor}, {"year", c.year},  {"limit", kPageSize}};
        Value first;
        const double firstPage = timed([&] { first = app.Handle(context, "catalog", args); });
        const std::int64_t count = Num(first["count"]);
        const double nextPage = medianOfNextPages(count, [&](std::int64_t offset) {
            args.set("offset", Value(static_cast<long long>(offset)));
            app.Handle(context, "catalog", args);
        });
        ListingRequest request = listingOf(c);
        const double keptOrder = medianOfNextPages(count, [&](std::int64_t offset) {
            request.offset = offset;
            ListPage(list, request);
        });
        const double freshOrder = medianOfNextPages(count, [&](std::int64_t offset) {
            request.offset = offset;
            ListPageUncached(list, request);
        });
        std::printf(
            "page_%s: first %.2f ms, next %.2f ms; listing next %.3f ms, uncached %.2f ms (%lld groups)\n",
            c.name, firstPage * 1e3, nextPage * 1e3, keptOrder * 1e3, freshOrder * 1e3,
            static_cast<long long>(count));
    }
}

int run(const std::string& base, const std::string& outDir, int runs, bool pagesOnly) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vornex-bench-catalog-" + std::to_string(getpid()));
    auto book = OpenBook(folder / "accounts.dat", std::make_shared<PlainProtector>());
    App app(*book, NewClient(base + "/VORNEX/VORNEX-TV-RORIDU/index.php"), nullptr);
    const Context context;
    app.Handle(context, "login", Value{{"server_id", "1"}, {"username", "bench"}, {"password", "bench"}});
    const auto session = app.openSession();
    if (pagesOnly) {
        const auto list = session->Catalog(context, "movie", "all", false);
        std::printf("list: %zu items\n", list->size());
        timePages(app, *list);
        app.Close();
        std::filesystem::remove_all(folder);
        return 0;
    }

    // Kept as the network layer hands them over, so that the in-memory figures read the same way.
    auto answerOf = [&](std::string_view kind) {
        LargeText answer;
        session->requestText(context, itemsAction(kind), {}, [&](const LargeText& text) {
            answer = LargeText{};  // a retried request reads again
            answer.reserve(text.size());
            answer.append(text);
        });
        return answer;
    };
    for (const char* kind : {"live", "series"}) {
        const LargeText answer = answerOf(kind);
        std::ofstream(outDir + "/" + kind + ".json", std::ios::binary) << answer.view();
        const std::size_t reads = readsPerSample(answer.size());
        std::vector<double> seconds;
        std::size_t items = 0;
        for (int i = 0; i < runs; ++i) {
            std::vector<std::shared_ptr<const CatalogList>> lists(reads);
            seconds.push_back(timed([&] {
                for (auto& list : lists) list = ReadCatalogAnswer(kind, "all", answer);
            }));
            items = lists.front()->size();
        }
        reportRate((std::string("ingest_only_") + kind).c_str(), answer.size() * reads, items * reads,
                   seconds);
    }
    const LargeText answer = answerOf("movie");
    std::ofstream(outDir + "/movie.json", std::ios::binary) << answer.view();

    // The transfer alone, to tell it apart from the ingestion in the figure that holds both.
    std::vector<double> transfers;
    for (int i = 0; i < runs; ++i)
        transfers.push_back(
            timed([&] { session->requestText(context, "get_vod_streams", {}, [](std::string_view) {}); }));

    std::shared_ptr<const CatalogList> list;
    std::vector<double> fetched, inMemory;
    for (int i = 0; i < runs; ++i) {
        list.reset();
        fetched.push_back(timed([&] { list = session->Catalog(context, "movie", "all", true); }));
    }
    for (int i = 0; i < runs; ++i) {
        std::shared_ptr<const CatalogList> copy;
        inMemory.push_back(timed([&] { copy = ReadCatalogAnswer("movie", "all", answer); }));
    }
    const std::size_t items = list->size();
    reportRate("catalog_ingest", answer.size(), items, fetched);
    reportRate("ingest_only_movie", answer.size(), items, inMemory);
    std::printf("transfer: %.1f ms (median; the fake's own answer time included)\n", median(transfers) * 1e3);

    list.reset();
    session->ClearCatalogue();
    const long before = residentBytes();
    list = session->Catalog(context, "movie", "all", true);
    const long after = residentBytes();
    std::printf("list_memory: %.2f x json (%.1f MB for %.1f MB of JSON, %zu items)\n",
                static_cast<double>(after - before) / answer.size(), (after - before) / 1e6,
                answer.size() / 1e6, items);

    timePages(app, *list);
    app.Close();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: catalog BASE OUT_DIR [RUNS [pages]]\n");
        return 2;
    }
    try {
        return run(argv[1], argv[2], argc > 3 ? std::max(1, std::stoi(argv[3])) : kDefaultRuns,
                   argc > 4 && std::string(argv[4]) == "pages");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "catalog: %s\n", error.what());
        return 1;
    }
}
