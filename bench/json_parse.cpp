// Parse speed of a provider-sized catalogue answer into the generic JSON value.
//
//   json_parse generate FILE [ITEMS]   writes the catalogue (deterministic) and exits
//   json_parse [--keep-heap] [FILE [RUNS]]
//                                      parses FILE RUNS times (a generated temporary file without FILE)
//
// --keep-heap stops glibc from handing freed heap back to the system between runs, as a garbage
// collected runtime keeps its heap: without it each run pays again for the page faults of a few
// hundred megabytes of map nodes, which on a busy virtual machine outweighs the parse itself.
//
// The last line is "json_parse: <MB/s> MB/s" (median run, 1 MB = 10^6 bytes); bench/run.sh reads it.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace {

constexpr int defaultItems = 100000;
constexpr int defaultRuns = 10;

// A fixed xorshift generator: the same file on every machine and every run.
class Sequence {
public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Titles as panels write them: PHP's json_encode escapes slashes and non-ASCII letters.
const char* const words[] = {"Le",      "La",      "Nuit",  "des",           "Ombres",
                             "Retour",  "Mission", "Fin",   "Rivi\\u00e8re", "\\u00c9t\\u00e9",
                             "Dernier", "Secret",  "Amour", "Guerre",        "Ville",
                             "Perdue",  "Temps",   "Voyage"};
const char* const tags[] = {"FR", "VOSTFR", "MULTI", "4K", "FHD", "HD", "VF"};
const char* const extensions[] = {"mkv", "mp4", "avi"};

void appendItem(std::string& out, int index, Sequence& random) {
    std::string name = tags[random.below(3)];
    name += " - ";
    for (int w = 0, count = 2 + random.below(4); w < count; ++w) {
        if (w > 0) name += ' ';
        name += random.pick(words);
    }
    int year = 1960 + random.below(65);
    name += " (" + std::to_string(year) + ") " + random.pick(tags);
    int rating = random.below(100);
    char rating5[16];
    std::snprintf(rating5, sizeof rating5, "%.1f", rating / 20.0);
    int streamID = 100000 + index * 7 + random.below(7);
    int category = 1 + random.below(400);

    std::ostringstream item;
    item << R"({"num":)" << index + 1 << R"(,"name":")" << name << R"(","stream_type":"movie","stream_id":)"
         << streamID << R"(,"stream_icon":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)"
         << std::hex << random.next() << std::dec << R"(.jpg","rating":")" << rating / 10 << '.'
         << rating % 10 << R"(","rating_5based":)" << rating5 << R"(,"added":")"
         << 1500000000 + random.below(200000000) << R"(","is_adult":0,"category_id":")" << category
         << R"(","category_ids":[)" << category << R"(],"container_extension":")" << random.pick(extensions)
         << R"(","custom_sid":"","direct_source":"","tmdb":")" << random.below(900000) << R"(","year":")"
         << year << R"(","trailer":"")" << (random.below(4) == 0 ? R"(,"episode_run_time":null)" : "") << '}';
    out += item.str();
}

std::string catalogue(int items) {
    Sequence random;
    std::string out = "[";
    out.reserve(static_cast<std::size_t>(items) * 480);
    for (int i = 0; i < items; ++i) {
        if (i > 0) out += ',';
        appendItem(out, i, random);
    }
    out += ']';
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

double megabytesPerSecond(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / 1e6 / seconds;
}

int measure(const std::string& text, int runs) {
    std::vector<double> seconds;
    std::size_t items = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        vornex::Value value = vornex::ParseJSON(text, vornex::Numbers::KeepLiteral);
        auto end = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        items = value.size();  // freed outside the timed part, as a garbage collector would
    }
    std::sort(seconds.begin(), seconds.end());
    double median = seconds[seconds.size() / 2];
    std::printf("%zu items, %.1f MB, %d runs: median %.1f ms, best %.1f ms (%.1f MB/s)\n", items,
                static_cast<double>(text.size()) / 1e6, runs, median * 1e3, seconds.front() * 1e3,
                megabytesPerSecond(text.size(), seconds.front()));
    std::printf("json_parse: %.1f MB/s\n", megabytesPerSecond(text.size(), median));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (!args.empty() && args[0] == "--keep-heap") {
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
            args.erase(args.begin());
        }
        if (!args.empty() && args[0] == "generate") {
            if (args.size() < 2) throw std::runtime_error("usage: json_parse generate FILE [ITEMS]");
            std::string text = catalogue(args.size() > 2 ? std::stoi(args[2]) : defaultItems);
            writeFile(args[1], text);
            std::printf("%s: %.1f MB\n", args[1].c_str(), static_cast<double>(text.size()) / 1e6);
            return 0;
        }
        int runs = args.size() > 1 ? std::stoi(args[1]) : defaultRuns;
        if (runs < 1) throw std::runtime_error("RUNS must be at least 1");
        if (!args.empty()) return measure(readFile(args[0]), runs);
        // No file given: a temporary one, so the text is read from disk like a cached answer.
        auto path = std::filesystem::temp_directory_path() /
                    ("vornex-json-parse-" + std::to_string(::getpid()) + ".json");
        writeFile(path, catalogue(defaultItems));
        int status = measure(readFile(path), runs);
        std::filesystem::remove(path);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "json_parse: %s\n", e.what());
        return 1;
    }
}
