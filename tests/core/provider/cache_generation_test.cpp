// A fetch still in flight when the caches are emptied must not put its answer back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/catalog/catalog_list.hpp"
#include "core/net/loopback_origin.hpp"
#include "core/provider/client.hpp"
#include "core/provider/guide.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

using testing::Answering;
using testing::LoopbackOrigin;
using testing::OriginRequest;
using testing::Reply;

// The panel and one provider in a single loopback server. While holding, the provider keeps its
// list, details and guide answers until released; every such answer is numbered in order of arrival.
class HoldingProvider {
public:
    // The handler captures this and can run as soon as the origin exists, so the mutex and the
    // state it uses must already be constructed.
    HoldingProvider()
        : origin_(Answering([this](const OriginRequest& request) { return answer(request); })) {}
    // Runs before the members are destroyed, so a handler still waiting in answer() is woken and
    // its connection can end.
    ~HoldingProvider() { Release(); }

    std::string Panel() const { return origin_.Url("/panel"); }

    // Takes effect with the next configuration answer; a session notices it when it reads the
    // configuration again.
    void SetRevision(std::string revision) {
        std::lock_guard lock(mu_);
        revision_ = std::move(revision);
    }
    void Hold() {
        std::lock_guard lock(mu_);
        holding_ = true;
    }
    // Whether an answer is held, waiting a bounded time for one.
    bool WaitUntilHeld() {
        // The time limit turns a request that never arrives into a failed check, not a hang. held_
        // is not cleared on release, so a provider serves for one hold: later calls would return
        // true at once.
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
    }
    // Can be called twice, as happens when the destructor runs after a test has released the
    // provider.
    void Release() {
        std::lock_guard lock(mu_);
        holding_ = false;
        changed_.notify_all();
    }

private:
    std::string answer(const OriginRequest& request) {
        // The lock covers the counter and the flags, since connections may be answered on several
        // threads. Waiting below gives it up, so a held answer does not block other requests.
        std::unique_lock lock(mu_);
        // Answered before the hold is looked at: Refresh must be able to read a new revision while
        // a list or details answer is still held.
        if (request.target.starts_with("/panel/api/client/connection")) {
            return Reply(200, R"({"server_id": "7", "url": ")" + origin_.Url("/prov") +
                                  R"(", "route_revision": ")" + revision_ + R"("})");
        }
        // A request without an action is the sign-in. It takes no number, so the first content
        // fetched is "answer-1".
        if (request.target.find("action=") == std::string::npos)
            return Reply(200, R"({"user_info": {"auth": 1}})");
        // The number is taken before the wait, so a held answer keeps its place in the order of
        // arrival however late it is sent.
        const std::string name = "answer-" + std::to_string(++answers_);
        if (holding_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
        }
        if (request.target.find("action=get_simple_data_table") != std::string::npos)
            return Reply(200, R"({"epg_listings": [{"id": "1", "title": ")" + name +
                                  R"(", "start_timestamp": "1700000000", "stop_timestamp": "1700003600"}]})");
        if (request.target.find("action=get_vod_info") != std::string::npos)
            return Reply(200, R"({"info": {"name": ")" + name + R"(", "cast": ")" + name + R"("}})");
        return Reply(200, R"([{"stream_id": "1", "name": ")" + name + R"("}])");
    }

    std::mutex mu_;
    std::condition_variable changed_;
    std::string revision_ = "1";
    bool holding_ = false;
    bool held_ = false;
    int answers_ = 0;
    LoopbackOrigin origin_;  // last: its connections end before the state they read
};

using Fetch = std::function<std::string(Session&, const Context&)>;
using Invalidate = std::function<void(Session&, HoldingProvider&, const Context&)>;

// A session of account "u" on the provider, already signed in.
std::shared_ptr<Session> SignedInSession(HoldingProvider& provider, SessionTimings timings = {}) {
    // The server id is the "7" that the panel's answer gives.
    Profile profile;
    profile.username = "u";
    profile.password = "p";
    profile.config.serverID = "7";
    auto session = NewSession(Context::Background(), NewClient(provider.Panel()), profile, timings);
    session->Authenticate(Context(), true);
    return session;
}

TEST(CacheGeneration, AnswerFetchedBeforeTheCachesWereEmptiedIsNotKept) {
    // Each fetch returns the numbered name from the provider's answer, which tells a kept answer
    // from a newly fetched one.
    const Fetch list = [](Session& session, const Context& context) {
        return session.Catalog(context, "live", "all", false)->media(0).name;
    };
    const Fetch details = [](Session& session, const Context& context) {
        return Text(session.Metadata(context, "movie", "5")["info"]["name"]);
    };
    const Fetch guide = [](Session& session, const Context& context) {
        return session.Guide(context, "1", false)->front().title;
    };
    // The check on changed shows that the session really saw the new revision; without it the case
    // could run with nothing emptied.
    const Invalidate newRevision = [](Session& session, HoldingProvider& provider, const Context& context) {
        provider.SetRevision("2");
        EXPECT_TRUE(session.Refresh(context).changed);
    };
    const Invalidate clearing = [](Session& session, HoldingProvider&, const Context&) {
        session.ClearCatalogue();
    };
    struct Case {
        const char* name;
        Fetch fetch;
        Invalidate invalidate;
    };
    // Crosses the three kinds of content with the two ways of emptying the caches.
    const Case cases[] = {{"list, new route revision", list, newRevision},
                          {"details, new route revision", details, newRevision},
                          {"list, catalogue cleared", list, clearing},
                          {"details, catalogue cleared", details, clearing},
                          {"guide, new route revision", guide, newRevision},
                          {"guide, catalogue cleared", guide, clearing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider for each case starts the numbering again at 1 and clears the held flag.
        HoldingProvider provider;
        const Context context;
        // The configuration is read before every call, so a new revision shows at once.
        auto session = SignedInSession(provider, SessionTimings{.configLifetime = Clock::duration::zero()});

        provider.Hold();
        std::string first;
        // The fetch blocks until the release, so it needs its own thread. It writes first, which
        // is read here only after join.
        std::thread caller([&] { first = c.fetch(*session, context); });
        // The caches must be emptied after the request has reached the provider; earlier, the
        // fetch could start under the new state and the case would prove nothing. EXPECT lets the
        // test go on to join: returning with a joinable thread would end the process.
        EXPECT_TRUE(provider.WaitUntilHeld());
        c.invalidate(*session, provider, context);
        provider.Release();
        caller.join();

        // The waiting caller still gets the answer it asked for, even though the session does not
        // keep it.
        EXPECT_EQ(first, "answer-1");
        EXPECT_EQ(c.fetch(*session, context), "answer-2");  // fetched again, not the stale answer
        EXPECT_EQ(c.fetch(*session, context), "answer-2");  // and that one is kept
    }
}

TEST(CacheGeneration, ReplacedDetailsOnlyOverHeldOnesAndOnlyUnderTheirGeneration) {
    HoldingProvider provider;
    const Context context;
    auto session = SignedInSession(provider);
    auto name = [&](std::string_view id) {
        return Text(session->Metadata(context, "movie", id)["info"]["name"]);
    };
    // Gathers the lines in a map sorted by id, so the comparison does not depend on the order in
    // which they are visited.
    auto castLines = [&] {
        std::map<std::string, std::string, std::less<>> lines;
        session->EachCastLine("movie",
                              [&](std::string_view id, const std::string& line) { lines.emplace(id, line); });
        return lines;
    };

    // Read before the details are fetched and handed back with each replacement, so the session
    // can tell whether its caches were emptied in between.
    const std::uint64_t generation = session->CacheGeneration();
    EXPECT_EQ(name("5"), "answer-1");
    session->ReplaceDetails("movie", "5", Value{{"info", Value{{"name", "merged"}}}}, "merged line",
                            generation);
    // Title 9 has not been fetched, so its details are not stored, but its cast line is. Title 5
    // is held, so both its details and its line are replaced.
    session->ReplaceDetails("movie", "9", Value{{"info", Value{{"name", "never held"}}}}, "panel line",
                            generation);
    EXPECT_EQ(name("5"), "merged");
    EXPECT_EQ(castLines(),
              (std::map<std::string, std::string, std::less<>>{{"5", "merged line"}, {"9", "panel line"}}));
    EXPECT_EQ(name("9"), "answer-2");  // not added by the replacement

    session->ClearCatalogue();
    EXPECT_NE(session->CacheGeneration(), generation);
    // The generation is now out of date, so the replacement is dropped whole, line and details.
    // Title 5 is then fetched anew as "answer-3", after one fetch each for 5 and 9.
    session->ReplaceDetails("movie", "5", Value{{"info", Value{{"name", "stale"}}}}, "stale line",
                            generation);
    EXPECT_TRUE(castLines().empty());
    EXPECT_EQ(name("5"), "answer-3");
}

}  // namespace
}  // namespace vornex
