// The actor index methods of the page: start loading a folder's details, and its progress.
#include "core/app/actor_index.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/provider/session.hpp"

namespace vornex::methods {

Value startActors(Services& app, const Context&, const Value& args) {
    const std::string kind = Text(args["kind"]);
    if (kind != "movie" && kind != "series") throw Error("Choisissez Films ou Séries.");
    guard(app, kind);
    const std::shared_ptr<Session> session = app.accounts.Open().session;
    // The job outlives this request: it ends with the session, or when replaced, not with the call.
    app.actors.Start(
        session->lifetime,
        [session, kind, folder = Text(args["folder"])](const Context& job) {
            return session->Catalog(job, kind, folder, false);
        },
        // The details sheet stores the merged details and the cast line the actor filter reads.
        [&app, kind](const Context& job, const std::string& id) { detailsSheet(app, job, kind, id); });
    return Value{{"started", true}};
}

Value actorStatus(Services& app, const Context&, const Value&) {
    return app.actors.Status();
}

}  // namespace vornex::methods
