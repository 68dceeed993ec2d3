// The timeshift buffer recording a live stream while one reader follows the live edge, then a
// second reader catching up from the oldest moment; both read through the loopback listener.
//
//   dvr <stream address> <seconds>
//
// Prints the recorder's CPU time as a share of one core (the process's CPU time less the readers',
// the serving threads' and the watcher's), the serving threads' CPU time per GB served, the delay
// between a byte reaching the part files and the same byte reaching the live reader (the write seen
// through inotify), and the disk used.

#include "core/playback/dvr.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_listener.hpp"

namespace {

using namespace vornex;
using vornex::bench::Seconds;

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes on disk in the folder, summed over the part files.
std::int64_t recordedBytes(const std::filesystem::path& folder) {
    std::int64_t size = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        size += static_cast<std::int64_t>(entry.file_size(ignored));
    }
    return size;
}

// Bytes read by a client of the listener, as they arrived.
struct Reading {
    std::vector<std::pair<Clock::time_point, std::int64_t>> arrivals;  // (time, bytes so far)
    std::string first;  // the first packet served
    std::int64_t bytes = 0;
    double cpu = 0;  // the reading thread's
};

// Reads `address` until `enough` bytes came or the context ends.
Reading readServed(const Context& context, const std::string& address, std::int64_t enough) {
    Reading reading;
    try {
        HttpRequest request;
        request.url = address;
        auto stream = HttpClient(NewIPv4Transport()).WithoutTimeout().Open(context, std::move(request));
        std::vector<char> buffer(1 << 16);
        while (reading.bytes < enough) {
            const std::size_t got = stream->Read(buffer.data(), buffer.size());
            if (got == 0) break;
            if (reading.first.size() < 188)
                reading.first.append(buffer.data(), std::min<std::size_t>(got, 188 - reading.first.size()));
            reading.bytes += static_cast<std::int64_t>(got);
            reading.arrivals.push_back({Clock::now(), reading.bytes});
        }
    } catch (const std::exception&) {
        // The context ended: the reading is over.
    }
    reading.cpu = cpuSeconds(RUSAGE_THREAD);
    return reading;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dvr <stream address> <seconds>\n";
        return 2;
    }
    const std::string url = argv[1];
    const auto duration = std::chrono::seconds(std::stoi(argv[2]));
    HttpClient client(NewIPv4Transport());
    DVR dvr;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto started = Clock::now();
    dvr.Start(Context(), client, url, "VORNEX-bench");
    const std::filesystem::path folder = dvr.Folder();

    // The watcher notes when the part files reach each size: woken by the kernel at every write.
    std::atomic<bool> stop{false};
    std::vector<std::pair<Clock::time_point, std::int64_t>> written;
    double watcherCpu = 0;
    std::int64_t peakDisk = 0;
    const int notify = inotify_init1(IN_CLOEXEC);
    if (notify < 0 || inotify_add_watch(notify, folder.c_str(), IN_MODIFY | IN_CREATE) < 0) {
        std::perror("inotify");
        return 1;
    }
    std::thread watcher([&] {
        alignas(inotify_event) char events[4096];
        while (!stop) {
            pollfd ready{notify, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            const auto now = Clock::now();
            if (read(notify, events, sizeof events) <= 0) continue;
            const std::int64_t size = recordedBytes(folder);
            peakDisk = std::max(peakDisk, size);
            if (written.empty() || size != written.back().second) written.push_back({now, size});
        }
        watcherCpu = cpuSeconds(RUSAGE_THREAD);
    });

    // The serving threads note their CPU time by request: the live one (at=2^40), the catch-up one (at=0).
    HttpListener listener(HttpListener::Limits{});
    std::mutex servingMu;
    std::map<std::string, double> servingCpu;
    listener.start([&](LocalRequest& request, ResponseWriter& response) {
        const double before = cpuSeconds(RUSAGE_THREAD);
        dvr.Serve(request, response);
        std::lock_guard lock(servingMu);
        servingCpu[request.rawQuery] += cpuSeconds(RUSAGE_THREAD) - before;
    });
    const std::string origin = "http://" + listener.address();

    // The live reader follows from the live edge; its first byte is the newest clock point's packet.
    const Context liveContext = Context().WithCancel();
    Reading live;
    std::thread reader([&] { live = readServed(liveContext, dvr.URL(origin, 1LL << 40), INT64_MAX); });
    std::this_thread::sleep_for(duration - (Clock::now() - started));
    liveContext.Cancel();
    reader.join();

    // The catch-up reader takes everything kept, as fast as it can.
    Reading catchUp;
    std::thread catcher([&] { catchUp = readServed(Context(), dvr.URL(origin, 0), recordedBytes(folder)); });
    catcher.join();
    listener.close();
    const double elapsed = Seconds(Clock::now() - started).count();
    stop = true;
    watcher.join();
    close(notify);
    const double liveServing = servingCpu["at=" + std::to_string(1LL << 40)];
    const double catchUpServing = servingCpu["at=0"];
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore - live.cpu - catchUp.cpu - liveServing -
                       catchUpServing - watcherCpu;
    const std::int64_t total = recordedBytes(folder);
    // Where the reader began: its first packet found in the first 40 MB of the recording.
    std::string head;
    for (std::int64_t start = 0; head.size() < 40'000'000; start += DVR::kPartBytes) {
        std::ifstream part(folder / (std::to_string(start) + ".ts"), std::ios::binary);
        if (!part) break;
        head.append(std::istreambuf_iterator<char>(part), {});
    }
    dvr.Stop();

    // The reader's byte k is recording byte (end of the recording at its first flush) − first
    // delivery + k: match each delivery's last byte with the moment the files reached it.
    std::vector<double> delays;
    {
        const std::size_t begin = live.first.size() == 188 ? head.find(live.first) : std::string::npos;
        if (begin == std::string::npos) {
            std::cerr << "dvr: the reader's first packet is not in the recording\n";
            return 1;
        }
        for (const auto& [time, received] : live.arrivals) {
            const std::int64_t offset = static_cast<std::int64_t>(begin) + received;
            auto when = std::lower_bound(written.begin(), written.end(), offset,
                                         [](const auto& w, std::int64_t o) { return w.second < o; });
            if (when == written.end()) continue;
            delays.push_back(std::chrono::duration<double, std::milli>(time - when->first).count());
        }
    }
    std::sort(delays.begin(), delays.end());
    auto at = [&](double share) {
        return delays.empty() ? 0.0 : delays[std::min(delays.size() - 1, std::size_t(share * delays.size()))];
    };
    std::printf("recorded: %.1f MB in %.1f s (%.2f Mbit/s)\n", total / 1e6, elapsed,
                total * 8 / elapsed / 1e6);
    std::printf("recorder_cpu: %.2f %% of one core\n", 100 * cpu / elapsed);
    std::printf("serve_live_cpu: %.3f s per GB served (%.1f MB to the live reader)\n",
                liveServing / (live.bytes / 1e9), live.bytes / 1e6);
    std::printf("serve_catchup_cpu: %.3f s per GB served (%.1f MB to the catch-up reader)\n",
                catchUpServing / (catchUp.bytes / 1e9), catchUp.bytes / 1e6);
    std::printf("delay: %.2f ms median, %.2f ms p99, %.2f ms max over %zu deliveries\n", at(0.5), at(0.99),
                delays.empty() ? 0.0 : delays.back(), delays.size());
    std::printf("disk: %.1f MiB at most, span %.0f MiB\n", peakDisk / 1048576.0, DVR::kSpan / 1048576.0);
    return 0;
}
