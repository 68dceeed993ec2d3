// Hostile provider answers served by the fake services (scenario bench-programs): the memory the
// process holds at its peak and afterwards, beside the answer's size.
//
//   hostile guide BASE [ENTRIES]   one guide of ENTRIES programmes (about 118 bytes of JSON each)
//                                  for every channel, asked for four channels one after another
//   hostile catalog BASE [BYTES]   a movie list of one item whose name is BYTES long
//
// Lines read by bench/run.sh:
//   guide_answer: <MB> MB, <n> entries
//   guide_channel <i>: kept <n> entries, peak <MB> MB, resident <MB> MB
//   guide_retained: <MB> MB resident after the four
//   huge_answer: <MB> MB
//   huge_catalog: kept a name of <n> bytes, peak <MB> MB, resident <MB> MB, <s> s

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"
#include "core/provider/guide.hpp"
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

// From now on every call of `action` at the fake's provider answers `answer`.
void answerAlways(const std::string& base, const std::string& action, const std::string& answer) {
    HttpRequest fault;
    fault.method = "POST";
    fault.url = base + "/_control/faults";
    fault.headers.Set("Content-Type", "application/json");
    fault.body = EncodeJSON(Value{{"match", Value{{"action", action}}},
                                  {"status", 200},
                                  {"content_type", "application/json"},
                                  {"body", answer}});
    const HttpResponse added = HttpClient(NewIPv4Transport()).Send(Context::Background(), fault);
    if (added.status != 200) throw Error("the fake refused the answer: " + added.body);
}

std::shared_ptr<Session> signIn(const std::string& base) {
    Profile profile;
    profile.id = "bench";
    profile.username = "bench";
    profile.password = "bench";
    profile.config.serverID = "1";
    auto session = NewSession(Context(), NewClient(base + "/VORNEX/VORNEX-TV-RORIDU/index.php"), profile);
    session->Authenticate(Context(), true);
    return session;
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

void hugeGuides(const std::string& base, long long entries) {
    {
        const std::string answer = guideAnswer(entries);
        std::printf("guide_answer: %.1f MB, %lld entries\n", answer.size() / 1e6, entries);
        answerAlways(base, "get_simple_data_table", answer);
    }
    const auto session = signIn(base);
    for (int channel = 1; channel <= 4; ++channel) {
        resetPeak();
        const auto events = session->Guide(Context(), std::to_string(channel), false);
        std::printf("guide_channel %d: kept %zu entries, peak %.0f MB, resident %.0f MB\n", channel,
                    events->size(), statusMB("VmHWM"), statusMB("VmRSS"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("guide_retained: %.0f MB resident after the four\n", statusMB("VmRSS"));
}

void hugeCatalog(const std::string& base, long long bytes) {
    {
        const std::string answer = R"([{"stream_id":"501","category_id":"1","name":")" +
                                   std::string(static_cast<std::size_t>(bytes), 'a') + R"("}])";
        std::printf("huge_answer: %.1f MB\n", answer.size() / 1e6);
        answerAlways(base, "get_vod_streams", answer);
    }
    const auto session = signIn(base);
    resetPeak();
    const auto started = std::chrono::steady_clock::now();
    const auto list = session->Catalog(Context(), "movie", "all", false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("huge_catalog: kept a name of %zu bytes, peak %.0f MB, resident %.0f MB, %.2f s\n",
                list->size() ? list->media(0).name.size() : 0, statusMB("VmHWM"), statusMB("VmRSS"), seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "guide" && mode != "catalog")) {
        std::fprintf(stderr, "usage: hostile guide|catalog BASE [SIZE]\n");
        return 2;
    }
    if (mode == "guide")
        hugeGuides(argv[2], argc > 3 ? std::stoll(argv[3]) : 1'000'000);
    else
        hugeCatalog(argv[2], argc > 3 ? std::stoll(argv[3]) : 200'000'000);
    return 0;
}
