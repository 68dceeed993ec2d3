/*
 * Keeps the list of faults that tests have set and decides which one, if any, hits a request. add
 * turns a JSON description into a Fault and rejects unusable ones before storing anything; take
 * compares a classified request with the stored faults in the order they were added and updates
 * their counters. The mutex guards the list and the id counter, and take returns a copy, so the
 * caller can act on the fault after the lock is released.
 */
#include "control/faults.hpp"

#include <set>
#include <stdexcept>

namespace vornex::fake {

namespace {

const std::set<std::string> kModes{"status", "hang", "close_mid_body", "stall_mid_body", "non_json", "oversized", "delay"};

// Keeps an absent key apart from an empty text: absent means "match anything", while "" must equal
// the request's value.
std::optional<std::string> optionalText(const json::object& object, std::string_view key) {
    if (!object.contains(key)) return std::nullopt;
    return textOf(member(object, key));
}

// Every condition that is set must hold; a fault without conditions matches every request.
bool matches(const Fault& fault, const Target& target) {
    auto same = [](const std::optional<std::string>& wanted, const std::string& actual) {
        return !wanted || *wanted == actual;
    };
    // The target's action is itself optional, so it is compared apart. A fault with action ""
    // matches a call whose action is empty, but not a request that has no action at all.
    if (fault.action && (!target.action || *fault.action != *target.action)) return false;
    if (fault.pathPrefix && !target.path.starts_with(*fault.pathPrefix)) return false;
    return same(fault.area, target.area) && same(fault.route, target.route) &&
           same(fault.provider, target.provider) && same(fault.path, target.path) &&
           same(fault.method, target.method);
}

json::object describe(const Fault& fault) {
    json::object out{{"id", fault.id},          {"mode", fault.mode},   {"status", fault.status},
                     {"after", fault.after},    {"times", fault.times}, {"seen", fault.seen},
                     {"applied", fault.applied}};
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) out[key] = *value;
    };
    put("area", fault.area);
    put("route", fault.route);
    put("provider", fault.provider);
    put("action", fault.action);
    put("path", fault.path);
    put("path_prefix", fault.pathPrefix);
    put("method", fault.method);
    return out;
}

}  // namespace

long long Faults::add(const json::object& description) {
    Fault fault;
    const json::object& match = objectOf(member(description, "match"));
    fault.area = optionalText(match, "area");
    fault.route = optionalText(match, "route");
    fault.provider = optionalText(match, "provider");
    fault.action = optionalText(match, "action");
    fault.path = optionalText(match, "path");
    fault.pathPrefix = optionalText(match, "path_prefix");
    fault.method = optionalText(match, "method");
    fault.mode = description.contains("mode") ? textOf(member(description, "mode")) : "status";
    if (!kModes.count(fault.mode)) throw std::invalid_argument("Mode de panne inconnu : " + fault.mode);
    // Without a given status, mode "status" answers 503 and the others 200, so a non_json or
    // oversized answer looks successful by default.
    fault.status =
        static_cast<int>(numberOf(member(description, "status"), fault.mode == "status" ? 503 : 200));
    if (fault.status < 100 || fault.status > 999) throw std::invalid_argument("Statut HTTP invalide.");
    fault.body = optionalText(description, "body");
    fault.location = optionalText(description, "location");
    if (description.contains("content_type")) fault.contentType = textOf(member(description, "content_type"));
    fault.size = numberOf(member(description, "size"), fault.size);
    fault.cutAfter = numberOf(member(description, "cut_after"), -1);
    fault.cutAt = numberOf(member(description, "cut_at"), -1);
    fault.delayMs = numberOf(member(description, "delay_ms"), 0);
    fault.after = numberOf(member(description, "after"), 0);
    fault.times = numberOf(member(description, "times"), 0);
    // The size is capped at 1 GiB (1 << 30) because the oversized body is built whole in memory.
    if (fault.size < 0 || fault.size > (1LL << 30) || fault.after < 0 || fault.times < 0 || fault.delayMs < 0)
        throw std::invalid_argument("Valeur de panne hors limites.");
    // Locked only after all checks, so a rejected description uses up no id.
    std::lock_guard lock(mu_);
    fault.id = nextId_++;
    faults_.push_back(fault);
    return fault.id;
}

void Faults::clear(std::optional<long long> id) {
    std::lock_guard lock(mu_);
    std::erase_if(faults_, [&](const Fault& fault) { return !id || fault.id == *id; });
}

std::optional<Fault> Faults::take(const Target& target) {
    std::lock_guard lock(mu_);
    std::optional<Fault> chosen;
    for (auto& fault : faults_) {
        if (!matches(fault, target)) continue;
        // Each matching fault counts the call, even when an earlier one is chosen. With after = 2
        // and times = 1, calls 1 and 2 pass, call 3 (seen 3, applied 0) is hit and call 4 passes
        // because applied has reached 1.
        ++fault.seen;
        bool due = fault.seen > fault.after && (fault.times == 0 || fault.applied < fault.times);
        // The oldest due fault wins; a later one that was also due keeps its applied count and can
        // still act on another call.
        if (due && !chosen) {
            ++fault.applied;
            chosen = fault;
        }
    }
    return chosen;
}

json::array Faults::list() const {
    std::lock_guard lock(mu_);
    json::array out;
    for (const auto& fault : faults_) out.push_back(describe(fault));
    return out;
}

}  // namespace vornex::fake
