// A soak of the headless player: CLIENTS page-like clients call it for SECONDS, each in a loop over
// a mix of every kind of call (browsing, guides, details, preferences, playback, the experience
// screens, diagnostics) while one of them switches between two accounts; every REPORT seconds a
// line of the player's resident memory, threads and open descriptors, and of the calls' latency.
//
//   soak ORIGIN COOKIE PID [SECONDS] [CLIENTS] [REPORT]
//
// Lines read by bench/run.sh:
//   soak <s> s: rss <MB> MB, threads <n>, fds <n>, calls <n>, p50 <ms> ms, p99 <ms> ms, errors <n>
//   soak_total: calls <n>, errors <n> (<k> not French), p50 <ms> ms, p99 <ms> ms
//   soak_method: <method> calls <n>, p50 <ms> ms, p99 <ms> ms
//   soak_error: <count> x <method>: <text>      each distinct error text

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.hpp"
#include "core/net/http_client.hpp"

namespace {

using namespace vornex;
using Millis = std::chrono::duration<double, std::milli>;

struct Call {
    std::string method;
    Value args;
    int weight;
};

// The page's calls, weighted roughly as a viewer browsing and watching makes them.
const std::vector<Call>& mix() {
    static const std::vector<Call> calls{
        {"boot", Value::EmptyMap(), 4},
        {"player.state", Value::EmptyMap(), 20},
        {"heartbeat", Value::EmptyMap(), 4},
        {"folders", Value{{"kind", "live"}}, 3},
        {"folders", Value{{"kind", "movie"}}, 3},
        {"catalog", Value{{"kind", "live"}}, 6},
        {"catalog", Value{{"kind", "movie"}, {"sort", "added"}}, 6},
        {"catalog", Value{{"kind", "series"}, {"query", "a"}}, 4},
        {"guide", Value{{"kind", "live"}, {"id", "11"}}, 6},
        {"guide", Value{{"kind", "live"}, {"id", "12"}, {"refresh", true}}, 2},
        {"programs", Value::EmptyMap(), 1},
        {"metadata", Value{{"kind", "movie"}, {"id", "501"}}, 4},
        {"episodes", Value{{"id", "701"}}, 2},
        {"favorite", Value{{"kind", "movie"}, {"id", "501"}}, 2},
        {"last", Value::EmptyMap(), 2},
        {"settings", Value::EmptyMap(), 3},
        {"options", Value::EmptyMap(), 1},
        {"notices", Value::EmptyMap(), 1},
        {"servers", Value::EmptyMap(), 1},
        {"family.list", Value::EmptyMap(), 2},
        {"experience", Value::EmptyMap(), 2},
        {"parental.lock", Value::EmptyMap(), 1},
        {"play", Value{{"kind", "live"}, {"id", "11"}}, 2},
        {"player.tracks", Value::EmptyMap(), 1},
        {"player.stop", Value::EmptyMap(), 2},
        {"diagnostic", Value::EmptyMap(), 1},
    };
    return calls;
}

class Player {
public:
    Player(std::string origin, std::string cookie) : origin_(std::move(origin)), cookie_(std::move(cookie)) {}

    // The answer's envelope; a transport failure as an {"error"} of its own.
    Value call(const std::string& method, const Value& args) const {
        HttpRequest request;
        request.method = "POST";
        request.url = origin_ + "/rpc";
        request.headers.Set("Content-Type", "application/json");
        request.headers.Set("Origin", origin_);
        request.headers.Set("Cookie", "vornex_local=" + cookie_);
        request.body = EncodeJSON(Value{{"method", method}, {"args", args}});
        try {
            return ParseJSON(http_.Send(Context::Background(), request).body);
        } catch (const std::exception& failure) {
            return Value{{"error", std::string("(transport) ") + failure.what()}};
        }
    }

private:
    const std::string origin_;
    const std::string cookie_;
    const HttpClient http_{NewIPv4Transport()};
};

struct Figures {
    std::mutex mu;
    std::vector<double> period, all;  // milliseconds
    std::size_t periodErrors = 0;
    std::map<std::string, std::size_t> errors;  // "method: text" → count
    std::map<std::string, std::vector<double>> byMethod;

    void add(const std::string& method, double ms, const Value& answer) {
        std::lock_guard lock(mu);
        period.push_back(ms);
        all.push_back(ms);
        byMethod[method].push_back(ms);
        if (answer.contains("error")) {
            ++periodErrors;
            ++errors[method + ": " + Text(answer["error"])];
        }
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// A figure of /proc/PID/status ("VmRSS" in kB, "Threads").
long long status(int pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
    return -1;
}

long long descriptors(int pid) {
    std::error_code error;
    long long count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// What a viewer never reads: the system's English.
bool english(const std::string& text) {
    for (const char* word : {"context canceled", "deadline exceeded", "No such", "No space", "Connection ",
                             "Timeout", "timeout", "(transport)", "invalid", "failed"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

void signIn(const Player& player, const std::string& user, const std::string& password) {
    const Value answer =
        player.call("login", Value{{"server_id", "1"}, {"username", user}, {"password", password}});
    if (answer.contains("error"))
        throw std::runtime_error("sign-in of " + user + ": " + Text(answer["error"]));
}

int run(const std::string& origin, const std::string& cookie, int pid, int seconds, int clients, int report) {
    const Player player(origin, cookie);
    signIn(player, "dan/é", "p@ss word");
    signIn(player, "alice", "secret");
    std::vector<std::string> accounts;
    const Value boot = player.call("boot", Value::EmptyMap());
    for (const Value& account : boot["result"]["accounts"].list()) accounts.push_back(Text(account["id"]));

    Figures figures;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            std::mt19937 random(client + 1);
            std::vector<int> weights;
            for (const Call& call : mix()) weights.push_back(call.weight);
            std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
            std::size_t turn = 0;
            while (!stop) {
                // The first client switches accounts every 40 calls, as a family changing profiles.
                const bool switching = client == 0 && accounts.size() > 1 && ++turn % 40 == 0;
                const Call call = switching ? Call{"accounts.select",
                                                   Value{{"id", accounts[(turn / 40) % accounts.size()]}}, 0}
                                            : mix()[pick(random)];
                const auto started = std::chrono::steady_clock::now();
                const Value answer = player.call(call.method, call.args);
                figures.add(call.method, Millis(std::chrono::steady_clock::now() - started).count(), answer);
            }
        });
    }
    const auto began = std::chrono::steady_clock::now();
    for (int elapsed = report; elapsed <= seconds; elapsed += report) {
        std::this_thread::sleep_until(began + std::chrono::seconds(elapsed));
        std::vector<double> period;
        std::size_t errors = 0;
        {
            std::lock_guard lock(figures.mu);
            period.swap(figures.period);
            errors = std::exchange(figures.periodErrors, 0);
        }
        std::printf(
            "soak %d s: rss %.0f MB, threads %lld, fds %lld, calls %zu, p50 %.1f ms, p99 %.1f ms, errors "
            "%zu\n",
            elapsed, status(pid, "VmRSS") / 1024.0, status(pid, "Threads"), descriptors(pid), period.size(),
            percentile(period, 0.5), percentile(period, 0.99), errors);
        std::fflush(stdout);
    }
    stop = true;
    for (auto& thread : threads) thread.join();

    std::size_t errors = 0, notFrench = 0;
    for (const auto& [text, count] : figures.errors) {
        errors += count;
        if (english(text)) notFrench += count;
    }
    std::printf("soak_total: calls %zu, errors %zu (%zu not French), p50 %.1f ms, p99 %.1f ms\n",
                figures.all.size(), errors, notFrench, percentile(figures.all, 0.5),
                percentile(figures.all, 0.99));
    for (const auto& [method, times] : figures.byMethod)
        std::printf("soak_method: %-16s calls %6zu, p50 %8.1f ms, p99 %8.1f ms\n", method.c_str(),
                    times.size(), percentile(times, 0.5), percentile(times, 0.99));
    for (const auto& [text, count] : figures.errors)
        std::printf("soak_error: %zu x %s\n", count, text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: soak ORIGIN COOKIE PID [SECONDS] [CLIENTS] [REPORT]\n");
        return 2;
    }
    return run(argv[1], argv[2], std::stoi(argv[3]), argc > 4 ? std::stoi(argv[4]) : 600,
               argc > 5 ? std::stoi(argv[5]) : 6, argc > 6 ? std::stoi(argv[6]) : 30);
}
