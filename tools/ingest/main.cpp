// Runs the catalogue's ingestion on a file holding a provider list answer and prints
// "items=N ms=T": T is the best of three runs from the answer's bytes in memory to the finished
// list with its listing keys; reading the file is not counted.
//
//   vornex-ingest FILE KIND      KIND: live, replay, movie or series

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/large_buffer.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/provider/catalog_cache.hpp"

namespace {

constexpr int kRuns = 3;

// Held as the network layer holds an answer, so that the same path is measured.
vornex::LargeText readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot read ") + path);
    vornex::LargeText text;
    text.reserve(static_cast<std::size_t>(std::filesystem::file_size(path)));
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vornex-ingest FILE KIND\n");
        return 2;
    }
    try {
        const vornex::LargeText answer = readFile(argv[1]);
        double best = 0;
        std::size_t items = 0;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            auto list = vornex::ReadCatalogAnswer(argv[2], "all", answer);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            items = list->size();
            best = run == 0 ? ms : std::min(best, ms);
        }
        std::printf("items=%zu ms=%.1f\n", items, best);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornex-ingest: %s\n", error.what());
        return 1;
    }
}
