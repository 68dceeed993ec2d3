/*
 * Runs one indexing job at a time on its own thread, which loads the title list and then shares
 * the titles between short-lived workers. Start cancels the previous job without waiting for it,
 * so several threads may be winding down at once. What keeps them apart is the job id: update
 * drops a change whose id is no longer current. The mutex guards the progress and the thread list,
 * and is never held while a thread is joined.
 */
#include "core/app/actor_index.hpp"

#include <algorithm>
#include <exception>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"

namespace vornex {

void ActorIndex::Start(const Context& lifetime, ListLoader list, DetailsLoader details) {
    std::vector<Thread> ended;
    {
        std::lock_guard lock(actorMu);
        // Checked under the same lock in which Stop sets it, so no thread can be added after Stop
        // has taken the list.
        if (stopped_) throw Canceled();
        actorCancel.Cancel();
        actorCancel = lifetime.WithCancel();
        // The new id is what silences the old job: its later updates no longer match and cannot
        // touch these fresh counters.
        actorProgress = Progress{Random(8), true, 0, 0, 0, {}};
        // Threads of replaced jobs that have wound down are joined here; the others at the next start.
        auto running = std::partition(threads_.begin(), threads_.end(),
                                      [](const Thread& thread) { return !thread.finished->load(); });
        ended.assign(std::make_move_iterator(running), std::make_move_iterator(threads_.end()));
        threads_.erase(running, threads_.end());

        auto finished = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(
            Thread{std::thread([this, job = actorProgress.job, context = actorCancel, list = std::move(list),
                                details = std::move(details), finished] {
                       // The thread owns copies of the context and both loaders, so they outlive
                       // this call. The flag is set after run returns, when no lock or loader is
                       // needed any more.
                       run(job, context, list, details);
                       finished->store(true);
                   }),
                   finished});
    }
    join(std::move(ended));
}

void ActorIndex::run(const std::string& job, const Context& context, const ListLoader& list,
                     const DetailsLoader& details) {
    std::shared_ptr<const CatalogList> titles;
    try {
        titles = list(context);
    } catch (const std::exception& failure) {
        update(job, [&](Progress& progress) {
            progress.running = false;
            progress.error = failure.what();
        });
        return;
    }
    update(job, [&](Progress& progress) { progress.total = static_cast<std::int64_t>(titles->size()); });

    // Titles go out one by one in list order, each to the first worker free.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        while (!context.Done()) {
            // Indices run past the end by one per worker: with 3 titles and 2 workers, 0 to 2 are
            // loaded, while 3 and 4 each end a worker.
            const std::size_t index = next.fetch_add(1);
            if (index >= titles->size()) return;
            bool failed = false;
            try {
                details(context, std::string(titles->text(titles->entry(index).id)));
            } catch (const std::exception&) {
                failed = true;
            }
            // A title cut short by the job's end was not processed.
            if (context.Done()) return;
            // A failed title counts in both numbers: 3 titles with one failure end as done 3,
            // errors 1.
            update(job, [&](Progress& progress) {
                ++progress.done;
                if (failed) ++progress.errors;
            });
            if (!context.Sleep(kPause)) return;
        }
    };
    std::vector<std::jthread> workers;
    for (int n = 0; n < kWorkers; ++n) workers.emplace_back(work);
    // Destroying the jthreads joins them, so running turns false after the last count is in, and
    // the locals that work captures by reference outlive its use. A cancelled job that was not
    // replaced also ends here, with done possibly below total.
    workers.clear();
    update(job, [](Progress& progress) { progress.running = false; });
}

void ActorIndex::update(const std::string& job, const std::function<void(Progress&)>& change) {
    std::lock_guard lock(actorMu);
    if (actorProgress.job == job) change(actorProgress);
}

Value ActorIndex::Status() const {
    std::lock_guard lock(actorMu);
    // An empty id means that no job was ever started, as Start gives each one an id.
    if (actorProgress.job.empty()) return Value::EmptyMap();
    Value status{{"job", actorProgress.job},
                 {"running", actorProgress.running},
                 {"done", Value(static_cast<long long>(actorProgress.done))},
                 {"total", Value(static_cast<long long>(actorProgress.total))},
                 {"errors", Value(static_cast<long long>(actorProgress.errors))}};
    if (!actorProgress.error.empty()) status.set("error", actorProgress.error);
    return status;
}

void ActorIndex::Stop() {
    std::vector<Thread> all;
    {
        std::lock_guard lock(actorMu);
        stopped_ = true;
        actorCancel.Cancel();
        all = std::move(threads_);
        threads_.clear();
    }
    // Joined after the lock is released, because a job still winding down needs actorMu in update
    // and would otherwise deadlock. A second Stop finds an empty list and returns.
    join(std::move(all));
}

void ActorIndex::join(std::vector<Thread> threads) {
    for (Thread& thread : threads) thread.thread.join();
}

}  // namespace vornex
