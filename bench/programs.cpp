// The day's programmes over a French and Belgian live list served by the fake services (scenario
// bench-programs: 500 such channels among foreign ones, every guide request answered after an
// added latency): a first call that fetches every guide, then the same call from the guide cache.
//
//   programs BASE CHANNELS LATENCY_MS [RUNS]   BASE: the fake's address
//
// Lines read by bench/run.sh (medians):
//   programs_cold: <ms> ms       every guide fetched, four at a time
//   programs_cached: <ms> ms     the same request again
//   ideal: <ms> ms               (CHANNELS / 4) x LATENCY_MS
//   guide_requests: <n> (at most <m> at once)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/app/app.hpp"
#include "core/base/json.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace {

using namespace vornex;
using namespace vornex::bench;

constexpr int kDefaultRuns = 3;
constexpr double kGuideFetches = 4;

// The fake's guide-load counters; `reset` starts them afresh with the same latency.
Value guideLoad(const std::string& base, bool reset, long long latencyMs) {
    HttpRequest request;
    request.url = base + "/_control/guide-load" + (reset ? "" : "/report");
    if (reset) {
        request.method = "POST";
        request.body = jsonText(Value{{"latency_ms", latencyMs}});
        request.headers.Set("Content-Type", "application/json");
    }
    return ParseJSON(HttpClient(NewIPv4Transport()).Send(Context::Background(), request).body);
}

int run(const std::string& base, long long channels, long long latencyMs, int runs) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vornex-bench-programs-" + std::to_string(getpid()));
    auto book = OpenBook(folder / "accounts.dat", std::make_shared<PlainProtector>());
    App app(*book, NewClient(base + "/VORNEX/VORNEX-TV-RORIDU/index.php"), nullptr);
    const Context context;
    app.Handle(context, "login", Value{{"server_id", "1"}, {"username", "bench"}, {"password", "bench"}});
    const auto session = app.openSession();

    std::vector<double> cold, cached;
    Value rows, load;
    for (int i = 0; i < runs; ++i) {
        session->ClearCatalogue();
        session->Catalog(context, "live", "all", false);  // the list itself is not what is measured
        guideLoad(base, true, latencyMs);
        cold.push_back(timed([&] { rows = app.Handle(context, "programs", Value::EmptyMap()); }));
        load = guideLoad(base, false, latencyMs);
        cached.push_back(timed([&] { app.Handle(context, "programs", Value::EmptyMap()); }));
    }
    std::printf("rows: %zu programmes today\n", rows.size());
    std::printf("guide_requests: %lld (at most %lld at once)\n",
                static_cast<long long>(Num(load["requests"])),
                static_cast<long long>(Num(load["max_in_flight"])));
    std::printf("programs_cold: %.1f ms (median of %d)\n", median(cold) * 1e3, runs);
    std::printf("programs_cached: %.1f ms\n", median(cached) * 1e3);
    std::printf("ideal: %.1f ms (%lld channels / 4 x %lld ms)\n", channels / kGuideFetches * latencyMs,
                channels, latencyMs);
    app.Close();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: programs BASE CHANNELS LATENCY_MS [RUNS]\n");
        return 2;
    }
    try {
        return run(argv[1], std::stoll(argv[2]), std::stoll(argv[3]),
                   argc > 4 ? std::max(1, std::stoi(argv[4])) : kDefaultRuns);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "programs: %s\n", error.what());
        return 1;
    }
}
