#pragma once
// The actor index: a background job that loads the details of every title of one folder, two at a
// time and slowly, so that the session's cast lines let the actor filter find titles by their cast.
// One job at a time: a new one replaces the running one, whose numbers are then never shown again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/context.hpp"
#include "core/base/json.hpp"

namespace vornex {

class CatalogList;

class ActorIndex {
public:
    // The folder's titles; throws when the list cannot be read.
    using ListLoader = std::function<std::shared_ptr<const CatalogList>(const Context& job)>;
    // Loads and caches one title's details; throws when they fail.
    using DetailsLoader = std::function<void(const Context& job, const std::string& id)>;

    static constexpr int kWorkers = 2;
    // After each title, so that the provider is not pressed.
    static constexpr std::chrono::milliseconds kPause{200};

    ActorIndex() = default;
    ~ActorIndex() { Stop(); }
    ActorIndex(const ActorIndex&) = delete;
    ActorIndex& operator=(const ActorIndex&) = delete;

    // Cancels the running job and starts one that also ends with `lifetime`; answers at once.
    void Start(const Context& lifetime, ListLoader list, DetailsLoader details);
    // The progress of the last job started: {job, running, done, total, errors[, error]}; an empty
    // object before the first.
    Value Status() const;
    // Cancels every job and waits for their threads (shutdown). Nothing starts afterwards.
    void Stop();

private:
    struct Progress {
        std::string job;  // 16 hexadecimal characters; empty before the first job
        bool running = false;
        std::int64_t done = 0;
        std::int64_t total = 0;
        std::int64_t errors = 0;
        std::string error;  // reading the list failed
    };
    // A job's thread; `finished` is set as its last act, so joining it then never waits.
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void run(const std::string& job, const Context& context, const ListLoader& list,
             const DetailsLoader& details);
    // Changes the progress only while `job` is the last job started.
    void update(const std::string& job, const std::function<void(Progress&)>& change);
    static void join(std::vector<Thread> threads);

    // Leaf: guards the fields below; never held while a job loads a list or a sheet, nor while
    // joining its threads.
    mutable std::mutex actorMu;
    Context actorCancel;  // the running job's context, cancelled by the next Start
    Progress actorProgress;
    std::vector<Thread> threads_;  // every job not yet joined
    bool stopped_ = false;
};

}  // namespace vornex
