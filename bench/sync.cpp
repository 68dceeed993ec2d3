// Synchronisation of a large family: 10,000 records (favourites and resume points of three members)
// sent to the fake panel by an account that never synchronised, then a run with nothing changed.
// A run makes at most 120 exchanges of 25 changes, so the first synchronisation takes several runs,
// as the page's periodic calls would make them. The vault is protected as the Linux hosts protect it.
// Then one change of the vault so filled, beside the same number of bytes written to disk as a
// crash-safe replacement must (write, flush, rename, flush of the folder) and as `dd conv=fsync`
// does (write, flush), taken in turns.
//
//   sync BASE [RECORDS]   BASE: the fake's address (scenario bench-programs)
//
// Lines read by bench/run.sh:
//   first_sync: <ms> ms in <runs> runs, <n> exchanges (minimum <records / 25>)
//   second_sync: <ms> ms, <n> exchanges
//   vault_change: <ms> ms, median of <n>
//   replace_baseline: <ms> ms, write_baseline: <ms> ms

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/app/app.hpp"
#include "core/base/crypto.hpp"
#include "core/base/json.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"
#include "core/store/family.hpp"
#include "desktop/file_protector.hpp"

namespace {

using namespace vornex;
using namespace vornex::bench;

constexpr int kMembers = 3;

// The fake's control interface: GET /_control/<command>, or POST when `body` is given.
Value control(const std::string& base, const std::string& command, const Value* body = nullptr) {
    HttpRequest request;
    request.url = base + "/_control/" + command;
    if (body) {
        request.method = "POST";
        request.body = EncodeJSON(*body);
        request.headers.Set("Content-Type", "application/json");
    }
    return ParseJSON(HttpClient(NewIPv4Transport()).Send(Context::Background(), request).body);
}

// Synchronisation requests the fake received since the last count.
long long exchangesSinceLastCount(const std::string& base) {
    long long count = 0;
    const Value log = control(base, "requests");
    for (const Value& entry : log["requests"].list())
        count += Text(entry["raw_query"]).find("experience%2Fsync") != std::string::npos ||
                 Text(entry["raw_query"]).find("experience/sync") != std::string::npos;
    const Value empty = Value::EmptyMap();
    control(base, "requests/clear", &empty);
    return count;
}

// Fills the account's family with `records` favourites and resume points spread over the members.
void fill(Book& book, const std::string& account, int records) {
    book.Change(Prefs(account, [&](Preferences& prefs) {
        FamilyState& state = family(prefs);
        for (int m = 1; m < kMembers; ++m) {
            const std::string id = std::string(31, '0') + std::to_string(m);
            state.members[id] =
                FamilyMember{.id = id, .name = "Membre " + std::to_string(m), .prefs = Preferences{}};
        }
        int made = kMembers;  // one family record per member
        for (int i = 0; made < records; ++i, ++made) {
            auto member = state.members.begin();
            std::advance(member, i % kMembers);
            Preferences& target = member->first == state.active ? prefs : *member->second.prefs;
            const std::string key = "movie:" + std::to_string(i);
            if (i % 2 == 0)
                target.favorites[key] = Media{.id = std::to_string(i),
                                              .name = "Film " + std::to_string(i),
                                              .kind = "movie",
                                              .categories = {"Action"},
                                              .cover = "http://img/" + key};
            else
                target.resumes[key] = Resume{.position = i * 1000LL, .length = 7200000, .at = 1700000000};
        }
    }));
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::exit(1);
    }
}

// `bytes` written to a new file beside `path` and flushed; with `replace`, renamed over `path` and
// the folder flushed too.
void writeToDisk(const std::filesystem::path& path, const std::string& bytes, bool replace) {
    const std::filesystem::path temporary = path.string() + ".baseline";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open");
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    check(::fsync(fd) == 0, "fsync");
    check(::close(fd) == 0, "close");
    if (!replace) return;
    check(::rename(temporary.c_str(), path.c_str()) == 0, "rename");
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(folder >= 0 && ::fsync(folder) == 0, "fsync folder");
    ::close(folder);
}

// One small change of the filled vault, and the same number of bytes written both ways, in turns.
void vaultChange(Book& book, const std::string& account) {
    constexpr int kTimes = 21;
    const auto size = std::filesystem::file_size(book.path());
    const std::string bytes = RandomBytes(size);
    const auto baseline = book.path().parent_path() / "baseline.dat";
    std::vector<double> change, replace, write;
    for (int i = 0; i < kTimes; ++i) {
        change.push_back(timed([&] {
            book.Change(Prefs(account, [&](Preferences& prefs) { prefs.resumes["movie:1"].position = i; }));
        }));
        replace.push_back(timed([&] { writeToDisk(baseline, bytes, true); }));
        write.push_back(timed([&] { writeToDisk(baseline, bytes, false); }));
    }
    std::printf("vault_change: %.2f ms, median of %d (%.1f MB)\n", median(change) * 1000, kTimes,
                static_cast<double>(size) / 1e6);
    std::printf("replace_baseline: %.2f ms, write_baseline: %.2f ms\n", median(replace) * 1000,
                median(write) * 1000);
}

int run(const std::string& base, int records) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vornex-bench-sync-" + std::to_string(getpid()));
    auto protector = std::make_shared<FileProtector>(folder / "key", CurrentBinding());
    auto book = OpenBook(folder / "accounts.dat", protector);
    App app(*book, NewClient(base + "/VORNEX/VORNEX-TV-RORIDU/index.php"), nullptr);
    const Context context;
    const std::string account = Text(app.Handle(
        context, "login", Value{{"server_id", "1"}, {"username", "bench"}, {"password", "bench"}})["active"]);
    fill(*book, account, records);
    exchangesSinceLastCount(base);

    int runs = 0;
    long long exchanges = 0;
    const double first = timed([&] {
        // A run that used fewer than its 120 exchanges sent everything.
        for (long long last = 120; last >= 120; exchanges += last) {
            app.Handle(context, "sync", Value::EmptyMap());
            ++runs;
            last = exchangesSinceLastCount(base);
        }
    });
    const double second = timed([&] { app.Handle(context, "sync", Value::EmptyMap()); });
    const long long secondExchanges = exchangesSinceLastCount(base);

    std::printf("records: %d over %d members\n", records, kMembers);
    std::printf("first_sync: %.1f ms in %d runs, %lld exchanges (minimum %d)\n", first * 1000, runs,
                exchanges, (records + 24) / 25);
    std::printf("second_sync: %.1f ms, %lld exchanges\n", second * 1000, secondExchanges);
    vaultChange(*book, account);
    app.Close();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sync BASE [RECORDS]\n");
        return 2;
    }
    return run(argv[1], argc > 2 ? std::stoi(argv[2]) : 10000);
}
