#include "core/panel/diagnostic.hpp"

#include <thread>

#include "core/base/errors.hpp"
#include "core/panel/network_probe.hpp"
#include "core/panel/panel_platform.hpp"
#include "core/panel/program_version.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::size_t kReportResultLength = 100;
constexpr std::size_t kReportISPLength = 160;

// The lookup of this computer's network running beside the server test. It is joined on every
// path: cancelled first when the test leaves early.
class BackgroundInspect {
public:
    BackgroundInspect(const Context& context, const NetworkProbe* probe) : stop_(context.WithCancel()) {
        if (!probe) return;
        worker_ = std::jthread([this, probe] {
            try {
                info_ = probe->Inspect(stop_);
            } catch (const Error&) {
                // What cannot be learnt stays empty.
            }
        });
    }
    ~BackgroundInspect() { stop_.Cancel(); }
    BackgroundInspect(const BackgroundInspect&) = delete;
    BackgroundInspect& operator=(const BackgroundInspect&) = delete;

    NetworkInfo Wait() {
        if (worker_.joinable()) worker_.join();
        return info_;
    }

private:
    const Context stop_;
    NetworkInfo info_;     // written by the worker until it is joined
    std::jthread worker_;  // last: joined before the fields it writes go
};

// The first `count` characters of UTF-8 `text`.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == count) return text.substr(0, i);
    }
    return text;
}

}  // namespace

Value RunDiagnostic(const Context& context, Session& session, const Profile& profile,
                    const NetworkProbe* probe, const std::string& platform, Clock::duration bound) {
    const Context bounded = context.WithTimeout(bound);
    const Clock::time_point start = Clock::now();
    BackgroundInspect network(bounded, probe);

    std::string result(kDiagnosticSuccess);
    std::int64_t status = 200;
    try {
        session.Authenticate(bounded, true);
        session.Folders(bounded, "live", true);
    } catch (const HTTPError& error) {
        result = error.what();
        status = error.Status();
    } catch (const Error& error) {
        result = error.what();
        status = 0;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

    const NetworkInfo info = network.Wait();
    if (session.lifetime.Done() || bounded.Why() == Context::Reason::Canceled)
        throw Error(std::string(kDiagnosticCanceled));
    if (bounded.Why() == Context::Reason::DeadlineExceeded) {
        result = kDiagnosticTimedOut;
        status = 0;
    }
    return Value{
        {"result", result},
        {"http_status", Value(static_cast<long long>(status))},
        {"elapsed_ms", Value(static_cast<long long>(elapsed))},
        {"server", profile.config.serverName},
        {"version", kProgramVersion},
        {"platform", platform},
        {"ipv4", info.IPv4},
        {"ipv6", info.IPv6},
        {"isp", info.ISP},
        {"isp_ipv4", info.ISP4},
        {"isp_ipv6", info.ISP6},
        {"network_checked_at", Value(static_cast<long long>(info.CheckedAt))},
    };
}

Value DiagnosticReport(const Value& result) {
    // The panel reads the platform and versions as its Windows clients send them; the device is
    // described as it is.
    return Value{
        {"platform", kPanelPlatform},
        {"app_version", kProgramVersion},
        {"version_code", 1},
        {"device", "PC Linux 64 bits"},
        {"network", "PC"},
        {"result", firstCharacters(Text(result["result"]), kReportResultLength)},
        {"stage", "catalogue"},
        {"http_status", Value(static_cast<long long>(Num(result["http_status"])))},
        {"elapsed_ms", Value(static_cast<long long>(Num(result["elapsed_ms"])))},
        {"ipv4", Text(result["ipv4"])},
        {"ipv6", Text(result["ipv6"])},
        {"isp", firstCharacters(Text(result["isp"]), kReportISPLength)},
    };
}

}  // namespace vornex
