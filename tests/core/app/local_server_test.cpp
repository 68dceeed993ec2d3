/*
 * Tests the loopback HTTP server that gives a browser page its files, JSON calls, artwork and
 * timeshift, by writing raw requests to a real socket and checking status, headers and body. The
 * server listens before the App is built, because the App needs an origin whose port is known only
 * then, and the App is attached last. send() supplies the right host and a cookie, which cookie()
 * earns by spending the single-use launch token, so a test changes one part of a good request to
 * see it refused. Calling serve() again replaces server and App and makes the earlier token and
 * cookie worthless.
 */
#include "core/app/local_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <list>

#include "core/app/app.hpp"
#include "core/app/catalog_fixture.hpp"
#include "core/net/http_listener.hpp"
#include "core/net/loopback_origin.hpp"
#include "core/playback/dvr.hpp"
#include "core/provider/client.hpp"
#include "core/support/raw_http.hpp"
#include "core/support/test_protector.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::Exchange;
using testing::LoopbackOrigin;
using testing::RawResponse;
using testing::TempFolder;
using testing::TestProtector;

constexpr std::string_view kIndex = "<!doctype html><title>VORNEX</title>";
// The nested entry lets the tests check subfolders, dot segments and a second content type.
const std::array<EmbeddedFile, 3> kFiles{{
    {"index.html", kIndex},
    {"app.js", "console.log(1)"},
    {"vendor/lock.json", "{}"},
}};

class LocalServerTest : public ::testing::Test {
protected:
    LocalServerTest()
        : book(OpenBook(folder / "accounts.dat", std::make_shared<TestProtector>())), assets(kFiles) {
        // The artwork test, which has to sign in, calls serve() again with a panel that answers.
        serve("http://127.0.0.1:9/panel");
    }

    // A new server listening, then an App of the panel at `panel` built with its origin and a
    // timeshift buffer, served; the launch address and the cookie are new.
    void serve(const std::string& panel) {
        // On a second call the old server is closed before the App it was serving, and replaced
        // before that App is destroyed.
        if (server) server->Close();
        server = LocalServer::Open(assets);
        if (app) app->Close();
        app = std::make_unique<App>(*book, NewClient(panel), nullptr, AppTimings{},
                                    HostServices{.dvr = std::make_shared<DVR>(), .Origin = server->Origin()});
        server->Serve(*app);
        std::string url = server->LaunchURL();
        launch = url.substr(url.find("launch=") + 7);
        host = server->Origin().substr(7);
        port = std::stoi(host.substr(host.find(':') + 1));
        // An empty value makes cookie() run a new handshake with the new token.
        cookieValue.clear();
    }

    // The cookie value a launch handshake set, or "".
    static std::string cookieOf(const RawResponse& handshake) {
        const std::string prefix = "vornex_local=";
        const std::string setCookie = handshake.header("Set-Cookie");
        if (!setCookie.starts_with(prefix)) return "";
        // The prefix has 13 characters, so the length is the position of the semicolon less 13.
        // With no semicolon the length stays huge and substr takes the rest of the header.
        return setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
    }
    // The page's cookie, from the one launch handshake, made when first needed.
    const std::string& cookie() {
        // The handshake must go out with cookie = false: send() calls cookie() for a request that
        // carries one, and the two would call each other without end. A failed handshake leaves
        // the value empty, so the next call tries again.
        if (cookieValue.empty())
            cookieValue = cookieOf(send({.target = "/?launch=" + launch, .cookie = false}));
        return cookieValue;
    }

    // A request with the right host and cookie unless told otherwise.
    struct Request {
        std::string method = "GET";
        std::string target = "/";
        // Empty means the fixture's own host and port.
        std::string host;
        bool cookie = true;
        std::string extra;  // further header lines, each ending with \r\n
        std::string body;
        // Declares a length of 0 for an empty body, which would otherwise go out without a
        // Content-Length line.
        bool withLength = false;
    };
    RawResponse send(Request request) {
        std::string text = request.method + " " + request.target +
                           " HTTP/1.1\r\nHost: " + (request.host.empty() ? host : request.host) +
                           "\r\nConnection: close\r\n";
        // Another cookie comes first, so the server has to find its own among several.
        if (request.cookie) text += "Cookie: other=1; vornex_local=" + cookie() + "\r\n";
        text += request.extra;
        if (!request.body.empty() || request.withLength)
            text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
        return Exchange(port, text + "\r\n" + request.body);
    }
    // Adds what the server demands of a call beyond the cookie: its own origin and a JSON content
    // type. The routing and envelope tests show 403 when either is wrong.
    RawResponse rpc(std::string body, std::string contentType = "application/json") {
        return send({.method = "POST",
                     .target = "/rpc",
                     .extra = "Origin: " + server->Origin() + "\r\nContent-Type: " + contentType + "\r\n",
                     .body = std::move(body),
                     .withLength = true});
    }

    // Declared before book, which opens a file in it during construction. Destruction runs in
    // reverse, so the server goes before the App, the App before the book, and the folder last.
    TempFolder folder;
    std::unique_ptr<Book> book;
    AssetTree assets;
    std::unique_ptr<App> app;
    std::unique_ptr<LocalServer> server;
    std::string launch;
    std::string cookieValue;
    std::string host;
    int port = 0;
};

TEST_F(LocalServerTest, ListensOnLoopbackWithASingleUseLaunchAddress) {
    EXPECT_TRUE(server->Origin().starts_with("http://127.0.0.1:"));
    // The token is 64 lowercase hexadecimal digits, which is 32 bytes.
    EXPECT_EQ(launch.size(), 64u);
    EXPECT_EQ(launch.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(server->LaunchURL(), server->Origin() + "/?launch=" + launch);
}

TEST_F(LocalServerTest, RoutingRefusesWhatItMust) {
    const std::string rpcHeaders = "Content-Type: application/json\r\n";
    // Fields left out of a row keep the defaults of Request, so a row shows just how it differs
    // from a GET of / with the right host and cookie. The timeshift row expects 404 rather than
    // 403 because that path does not ask for the cookie.
    struct Case {
        std::string name;
        Request request;
        int status;
        std::string body;
    } cases[] = {
        {"no cookie, no launch", {.cookie = false}, 403, "Accès refusé.\n"},
        {"empty launch without cookie", {.target = "/?launch=", .cookie = false}, 403, "Accès refusé.\n"},
        {"wrong launch token", {.target = "/?launch=0123", .cookie = false}, 403, "Accès refusé.\n"},
        {"wrong launch token with cookie", {.target = "/?launch=0123"}, 403, "Accès refusé.\n"},
        {"localhost names the server", {.host = "localhost:" + std::to_string(port)}, 403, "Accès refusé.\n"},
        {"host without port", {.host = "127.0.0.1"}, 403, "Accès refusé.\n"},
        {"wrong cookie",
         {.cookie = false, .extra = "Cookie: vornex_local=" + std::string(64, 'a') + "\r\n"},
         403,
         "Accès refusé.\n"},
        {"GET /rpc", {.target = "/rpc"}, 403, "Accès refusé.\n"},
        {"POST /rpc without Origin",
         {.method = "POST", .target = "/rpc", .extra = rpcHeaders, .body = "{}"},
         403,
         "Accès refusé.\n"},
        {"POST /rpc from another origin",
         {.method = "POST",
          .target = "/rpc",
          .extra = rpcHeaders + "Origin: http://localhost\r\n",
          .body = "{}"},
         403,
         "Accès refusé.\n"},
        {"artwork without cookie", {.target = "/art/abc", .cookie = false}, 403, "Accès refusé.\n"},
        {"unknown artwork", {.target = "/art/abc"}, 404, "Page introuvable.\n"},
        {"timeshift without cookie reaches the buffer",
         {.target = "/dvr/abc", .cookie = false},
         404,
         "Page introuvable.\n"},
        {"missing file", {.target = "/missing.js"}, 404, "Page introuvable.\n"},
        {"POST a file",
         {.method = "POST", .target = "/index.html", .body = "x"},
         405,
         "Méthode non autorisée.\n"},
        {"HEAD /", {.method = "HEAD"}, 405, ""},
        {"DELETE /app.js", {.method = "DELETE", .target = "/app.js"}, 405, "Méthode non autorisée.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawResponse response = send(c.request);
        EXPECT_EQ(response.status, c.status);
        // The HEAD row expects an empty body since HTTP sends none for that method; its status and
        // content type are checked like the others.
        EXPECT_EQ(response.body, c.body);
        if (c.status != 200) {
            EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
        }
    }
}

TEST_F(LocalServerTest, HandshakeSetsACookieOfItsOwnOnlyOnce) {
    // A wrong token does not spend the launch address; any method may carry the handshake.
    EXPECT_EQ(send({.target = "/?launch=" + std::string(64, '0'), .cookie = false}).status, 403);
    RawResponse handshake = send({.method = "POST", .target = "/?launch=" + launch, .cookie = false});
    // A 303 makes the client fetch / with GET even after a POST, so the page does not stay on the
    // address holding the token.
    EXPECT_EQ(handshake.status, 303);
    EXPECT_EQ(handshake.header("Location"), "/");
    EXPECT_EQ(handshake.count("Set-Cookie"), 1);
    // Kept for the later requests: the token is now spent, so cookie() could not obtain another
    // one.
    cookieValue = cookieOf(handshake);
    EXPECT_EQ(handshake.header("Set-Cookie"),
              "vornex_local=" + cookieValue + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(cookieValue.size(), 64u);
    EXPECT_EQ(cookieValue.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(cookieValue, launch);

    // The launch address is spent, and the launch token is no cookie.
    RawResponse again = send({.target = "/?launch=" + launch, .cookie = false});
    EXPECT_EQ(again.status, 403);
    EXPECT_FALSE(again.has("Set-Cookie"));
    EXPECT_EQ(send({.cookie = false, .extra = "Cookie: vornex_local=" + launch + "\r\n"}).status, 403);

    // With a valid cookie an empty launch value counts as no handshake and yields the page,
    // whereas the routing test shows a wrong, non-empty one refused despite the cookie.
    for (std::string target : {"/", "/?launch=", "/index.html"}) {
        SCOPED_TRACE(target);
        RawResponse page = send({.target = target});
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body, kIndex);
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(page.header("Cache-Control"), "no-store");
        EXPECT_EQ(
            page.header("Content-Security-Policy"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'");
    }
}

TEST_F(LocalServerTest, StaticFilesFollowTheirExtensionAndStayInsideTheTree) {
    // The raw socket sends these targets as written, without the tidying many HTTP clients do. The
    // path is decoded and its dot segments resolved before the lookup, so /%61pp.js and
    // /vendor/../app.js both reach app.js. Climbing above the root or naming a folder finds
    // nothing.
    struct Case {
        std::string target;
        int status;
        std::string type;
    } cases[] = {
        {"/app.js", 200, "text/javascript; charset=utf-8"},
        {"/vendor/lock.json", 200, "application/json"},
        {"/vendor/../app.js", 200, "text/javascript; charset=utf-8"},
        {"/%61pp.js", 200, "text/javascript; charset=utf-8"},
        {"/../../etc/passwd", 404, "text/plain; charset=utf-8"},
        {"/vendor/", 404, "text/plain; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        RawResponse response = send({.target = c.target});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Type"), c.type);
    }
}

TEST_F(LocalServerTest, EnvelopeCarriesResultsAndErrorsWithStatus200) {
    RawResponse boot = rpc(R"({"method":"boot"})");
    EXPECT_EQ(boot.status, 200);
    EXPECT_EQ(boot.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(boot.header("Cache-Control"), "no-store");
    // Keys come out in alphabetical order and a newline ends the body, so the whole text can be
    // compared. No account is needed for this method.
    EXPECT_EQ(
        boot.body,
        R"({"result":{"accounts":[],"active":"","family_name":"Principal","platform":"","saved_active":"","version":"1.0.0","version_code":1}})"
        "\n");

    // Reading stops after the first JSON value, so the trailing words do no harm, and null
    // arguments are accepted like absent ones.
    EXPECT_EQ(rpc(R"({"method":"boot","args":null} trailing words)").status, 200);
    EXPECT_EQ(rpc(R"({"method":"boot"})", "application/json; charset=utf-8").status, 200);
    // A charset parameter is tolerated, but another media type is refused before the call is made.
    EXPECT_EQ(rpc(R"({"method":"boot"})", "text/plain").status, 403);

    // A failing call still answers 200 with its message in the error field; HTTP error statuses
    // are left to requests the server itself turns down.
    RawResponse unknown = rpc(R"({"method":"nope","args":{}})");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body, "{\"error\":\"Action inconnue.\"}\n");
    EXPECT_EQ(rpc(R"({"method":"family.list"})").body,
              "{\"error\":\"Choisissez un compte enregistré ou connectez-vous.\"}\n");
}

TEST_F(LocalServerTest, MalformedOrOversizedEnvelopesAreInvalid) {
    const std::size_t limit = 2 * 1024 * 1024;
    std::string atLimit = R"({"method":"boot"})";
    // Spaces after the object leave the JSON valid, so size alone decides: 2,097,152 bytes pass
    // and one more gives 413.
    atLimit.resize(limit, ' ');
    EXPECT_EQ(rpc(atLimit).status, 200);

    std::string overLimit = R"({"method":"boot"})";
    overLimit.resize(limit + 1, ' ');
    RawResponse tooLarge = rpc(overLimit);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body, "Requête trop volumineuse.\n");
    // In order: no JSON, a method that is not text, arguments that are not an object, a list in
    // place of the envelope, and a missing closing brace.
    for (const std::string& body : {std::string("not json"), std::string(R"({"method":5})"),
                                    std::string(R"({"method":"boot","args":[1]})"), std::string("[]"),
                                    std::string(R"({"method":"boot")")}) {
        SCOPED_TRACE(body.substr(0, 40));
        RawResponse response = rpc(body);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, "Requête invalide.\n");
    }
}

TEST_F(LocalServerTest, AHugeDeclaredLengthIsRefusedBeforeAnyByteOfItsBody) {
    // Only the head is sent: the answer cannot wait for the 20 GB it announces.
    const std::string head = "POST /rpc HTTP/1.1\r\nHost: " + host + "\r\nCookie: vornex_local=" + cookie() +
                             "\r\nOrigin: " + server->Origin() +
                             "\r\nContent-Type: application/json\r\nContent-Length: 20000000000\r\n\r\n";
    // The announced length exceeds the 32-bit maximum of 4,294,967,295, so it must not be cut to
    // that width when compared with the limit.
    RawResponse response = Exchange(port, head);
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(response.body, "Requête trop volumineuse.\n");
}

TEST_F(LocalServerTest, ArtworkAnswersCannotRunAsDocuments) {
    // An SVG can carry script that runs when the image is opened as a page of its own, which is
    // what the sandbox policy below prevents. It is declared before the origin because the handler
    // refers to it.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)";
    LoopbackOrigin images(testing::Answering([&](const testing::OriginRequest&) {
        return testing::Reply(200, svg, {"Content-Type: image/svg+xml"});
    }));
    // Images are registered for the open account, as its catalogue pages name them.
    VORNEX_REQUIRE_FAKE_SERVICES();
    testing::FakeServices fake(testing::kCatalogScenario);
    // Replaces server and App together, so the host, port and cookie used below belong to the new
    // pair.
    serve(fake.PanelURL());
    // Signs in directly on the App, since the artwork register used next belongs to the open
    // account.
    app->Handle(Context::Background(), "login",
                Value{{"server_id", "1"}, {"username", "alice"}, {"password", "pw"}});
    const std::string local = app->currentProfile().scope->artwork.Register(images.Url("/logo.svg"), "agent");
    ASSERT_TRUE(local.starts_with("/art/"));

    struct Case {
        std::string target;
        int status;
        std::string type;
    } cases[] = {
        {local, 200, "image/svg+xml"},
        {"/art/unknown", 404, "text/plain; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        RawResponse response = send({.target = c.target});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Type"), c.type);
        // The unknown image carries the same policy as the found one, and the count below shows
        // that the page's own policy is not sent beside it.
        EXPECT_EQ(response.header("Content-Security-Policy"),
                  "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'");
        EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(response.count("Content-Security-Policy"), 1);
    }
    // The image goes through unchanged, script included: the protection lies in the headers, not
    // in editing the content.
    EXPECT_EQ(send({.target = local}).body, svg);
}

TEST_F(LocalServerTest, AFloodOfIdleConnectionsLeavesThePageItsCalls) {
    // The handshake is done before the flood, so the call below needs just one new connection.
    cookie();
    // A list builds its connections in place and does not move them as it grows.
    std::list<testing::RawConnection> flood;
    for (int i = 0; i < 300; ++i) flood.emplace_back(port, 10);
    EXPECT_EQ(rpc(R"({"method":"boot"})").status, 200);
    // Answered by making room, not after the flood's header deadline: that deadline would have
    // closed every idle connection, while making room closes only the ones waiting longest.
    const auto stillWaiting =
        std::count_if(flood.begin(), flood.end(), [](const auto& idle) { return !idle.ClosedByServer(); });
    // The bound is taken from the listener's default limit, so it follows a change of that limit.
    EXPECT_GE(stillWaiting, static_cast<long>(HttpListener::Limits{}.maxConnections / 2));
}

TEST_F(LocalServerTest, CloseDropsConnectionsAndStopsListening) {
    testing::RawConnection idle(port);
    // Sent without Connection: close, so under HTTP/1.1 the connection stays open after the answer
    // and is still there for Close to drop.
    ASSERT_TRUE(
        idle.Send("GET / HTTP/1.1\r\nHost: " + host + "\r\nCookie: vornex_local=" + cookie() + "\r\n\r\n"));
    server->Close();
    // The kept-alive connection is closed after (or instead of) its answer.
    std::string rest = idle.ReadAll();
    // Close may overtake the answer, so both nothing and a complete start of a 200 are accepted.
    EXPECT_TRUE(rest.empty() || rest.starts_with("HTTP/1.1 200"));
    // The variable needs a name: testing::RawConnection(port) alone as a statement would declare a
    // variable called port instead of connecting.
    EXPECT_THROW(testing::RawConnection refused(port), std::runtime_error);
}

}  // namespace
}  // namespace vornex
