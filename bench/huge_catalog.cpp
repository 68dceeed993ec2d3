// A movie list answer of one item whose name is one huge text (SIZE bytes) served by the fake
// services, fetched by the catalogue cache: the memory the process holds at its peak and afterwards,
// beside the answer's size.
//
//   huge_catalog BASE [SIZE]   BASE: the fake's address (scenario bench-programs)
//
// Lines read by bench/run.sh:
//   huge_answer: <MB> MB
//   huge_catalog: kept a name of <n> bytes, peak <MB> MB, resident <MB> MB, <s> s

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace {

using namespace vornex;

double statusMB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stod(line.substr(name.size() + 1)) / 1024;
    return 0;
}

// Every movie list of the fake answers the one huge item from now on.
void serveHugeList(const std::string& base, long long size) {
    HttpRequest fault;
    fault.method = "POST";
    fault.url = base + "/_control/faults";
    fault.headers.Set("Content-Type", "application/json");
    const std::string answer = R"([{"stream_id":"501","category_id":"1","name":")" +
                               std::string(static_cast<std::size_t>(size), 'a') + R"("}])";
    std::printf("huge_answer: %.1f MB\n", answer.size() / 1e6);
    fault.body = EncodeJSON(Value{{"match", Value{{"action", "get_vod_streams"}}},
                                  {"status", 200},
                                  {"content_type", "application/json"},
                                  {"body", answer}});
    const HttpResponse added = HttpClient(NewIPv4Transport()).Send(Context::Background(), fault);
    if (added.status != 200) throw Error("the fake refused the list: " + added.body);
}

int run(const std::string& base, long long size) {
    serveHugeList(base, size);
    Profile profile;
    profile.id = "bench";
    profile.username = "bench";
    profile.password = "bench";
    profile.config.serverID = "1";
    const Context context;
    auto session = NewSession(context, NewClient(base + "/VORNEX/VORNEX-TV-RORIDU/index.php"), profile);
    session->Authenticate(context, true);
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto started = std::chrono::steady_clock::now();
    const auto list = session->Catalog(context, "movie", "all", false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("huge_catalog: kept a name of %zu bytes, peak %.0f MB, resident %.0f MB, %.2f s\n",
                list->size() ? list->media(0).name.size() : 0, statusMB("VmHWM"), statusMB("VmRSS"), seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: huge_catalog BASE [SIZE]\n");
        return 2;
    }
    return run(argv[1], argc > 2 ? std::stoll(argv[2]) : 200'000'000);
}
