// The actor index methods of the page: start loading a folder's details, and its progress.
#include "core/app/actor_index.hpp"
#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/provider/session.hpp"

namespace vornex {

Value App::startActors(const Context&, const Value& args) {
    const std::string kind = Text(args["kind"]);
    if (kind != "movie" && kind != "series") throw Error("Choisissez Films ou Séries.");
    guard(kind);
    const std::shared_ptr<Session> session = currentProfile().session;
    // The job outlives this request: it ends with the session, or when replaced, not with the call.
    actors->Start(
        session->lifetime,
        [session, kind, folder = Text(args["folder"])](const Context& job) {
            return session->Catalog(job, kind, folder, false);
        },
        // The details sheet stores the merged details and the cast line the actor filter reads.
        [this, kind](const Context& job, const std::string& id) { detailsSheet(job, kind, id); });
    return Value{{"started", true}};
}

Value App::actorStatus(const Context&, const Value&) {
    return actors->Status();
}

}  // namespace vornex
