// One provider guide of ENTRIES programmes (about 118 bytes of JSON each) served by the fake
// services for every channel, asked for four channels one after another: the memory the process
// holds at its peak and afterwards, beside the answer's size.
//
//   guide BASE [ENTRIES]   BASE: the fake's address (scenario bench-programs)
//
// Lines read by bench/run.sh:
//   guide_answer: <MB> MB, <n> entries
//   guide_channel <i>: kept <n> entries, peak <MB> MB, resident <MB> MB
//   guide_retained: <MB> MB resident after the four

#include "core/provider/guide.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace {

using namespace vornex;

// A figure of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stod(line.substr(name.size() + 1)) / 1024;
    return 0;
}

// Starts a new peak from the resident size of now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Programmes of ten minutes around now, about 118 bytes each, as a provider writes them.
std::string guideAnswer(long long entries) {
    std::string text = R"({"epg_listings":[)";
    const std::int64_t first = Now() - entries / 2 * 600;
    for (long long i = 0; i < entries; ++i) {
        const std::string start = std::to_string(first + i * 600);
        text += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","start_timestamp":)" +
                start + R"(,"stop_timestamp":)" + std::to_string(first + i * 600 + 600) +
                R"(,"title":"Sk91cm5hbA==","description":"TGUgam91cm5hbA==","has_archive":1})";
    }
    return text + "]}";
}

// Every guide table of the fake answers `entries` programmes from now on; prints the answer's size.
void serveHugeGuides(const std::string& base, long long entries) {
    HttpRequest fault;
    fault.method = "POST";
    fault.url = base + "/_control/faults";
    fault.headers.Set("Content-Type", "application/json");
    const std::string answer = guideAnswer(entries);
    std::printf("guide_answer: %.1f MB, %lld entries\n", answer.size() / 1e6, entries);
    fault.body = EncodeJSON(Value{{"match", Value{{"action", "get_simple_data_table"}}},
                                  {"status", 200},
                                  {"content_type", "application/json"},
                                  {"body", answer}});
    const HttpResponse added = HttpClient(NewIPv4Transport()).Send(Context::Background(), fault);
    if (added.status != 200) throw Error("the fake refused the guide: " + added.body);
}

int run(const std::string& base, long long entries) {
    serveHugeGuides(base, entries);
    Profile profile;
    profile.id = "bench";
    profile.username = "bench";
    profile.password = "bench";
    profile.config.serverID = "1";
    const Context context;
    auto session = NewSession(context, NewClient(base + "/VORNEX/VORNEX-TV-RORIDU/index.php"), profile);
    session->Authenticate(context, true);
    for (int channel = 1; channel <= 4; ++channel) {
        resetPeak();
        const auto events = session->Guide(context, std::to_string(channel), false);
        std::printf("guide_channel %d: kept %zu entries, peak %.0f MB, resident %.0f MB\n", channel,
                    events->size(), statusMB("VmHWM"), statusMB("VmRSS"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("guide_retained: %.0f MB resident after the four\n", statusMB("VmRSS"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: guide BASE [ENTRIES]\n");
        return 2;
    }
    return run(argv[1], argc > 2 ? std::stoll(argv[2]) : 1'000'000);
}
