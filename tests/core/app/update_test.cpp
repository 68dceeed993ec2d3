#include "core/app/update.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/app/app_fixture.hpp"
#include "core/base/crypto.hpp"
#include "support/owner_only.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;

constexpr const char* kNoNewVersion = "Aucune nouvelle version Linux disponible.";
constexpr const char* kNonePublished = "Aucune mise à jour Linux publiée.";
constexpr const char* kIncomplete = "Le fichier reçu est incomplet ou invalide.";
const std::string kDigest(64, 'a');

TEST(PublishedLinuxUpdate, AcceptsOnlyANewerRecordWithAUsableDigestAndSize) {
    const auto published = [](Value record) {
        return Value{{"updates", Value{{"linux", std::move(record)}}}};
    };
    const auto record = [](Value version, Value digest, Value size) {
        return Value{
            {"version_code", std::move(version)}, {"sha256", std::move(digest)}, {"size", std::move(size)}};
    };
    struct Case {
        const char* name;
        Value options;
        std::string error;
    };
    const Case cases[] = {
        {"newer", published(record(2, kDigest, 1000)), "(none)"},
        {"largest size", published(record("3", kDigest, 524288000)), "(none)"},
        {"same version", published(record(1, kDigest, 5000)), kNoNewVersion},
        {"63 characters", published(record(2, kDigest.substr(1), 5000)), kNoNewVersion},
        {"upper case", published(record(2, std::string(64, 'A'), 5000)), kNoNewVersion},
        {"not hexadecimal", published(record(2, std::string(63, 'a') + "g", 5000)), kNoNewVersion},
        {"999 bytes", published(record(2, kDigest, 999)), kNoNewVersion},
        {"one byte over 500 MiB", published(record(2, kDigest, 524288001)), kNoNewVersion},
        {"only a Windows record", Value{{"updates", Value{{"windows", record(2, kDigest, 5000)}}}},
         kNonePublished},
        {"nothing", Value::EmptyMap(), kNonePublished},
        {"android fallback", Value{{"update", Value{{"platform", "android"}, {"version_code", 2}}}},
         kNonePublished},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { PublishedLinuxUpdate(c.options); }), c.error) << c.name;

    Value fallback = record(2, kDigest, 4096);
    fallback.map().emplace("platform", "linux");
    const PublishedUpdate chosen = PublishedLinuxUpdate(Value{{"update", fallback}});
    EXPECT_EQ(chosen.digest, kDigest);
    EXPECT_EQ(chosen.size, 4096);
}

constexpr std::string_view kScenario = R"({
  "panel": {"update": {"available": true, "version_code": 2, "version_name": "1.1.0", "notes": "Corrections."}}
})";

class UpdateDownload : public testing::AppAgainstFake {
protected:
    UpdateDownload() : AppAgainstFake(kScenario) {}

    std::filesystem::path download(const Context& context = Context::Background()) {
        return DownloadUpdate(context, *NewClient(fake->PanelURL()), downloads.path());
    }
    std::vector<std::string> leftFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    Value record() { return call("options")["updates"]["linux"]; }

    testing::TempFolder downloads;
};

TEST_F(UpdateDownload, KeepsTheCheckedPackageUnderItsDigest) {
    const std::string digest = Text(record()["sha256"]);
    const std::filesystem::path package = download();
    EXPECT_EQ(package, downloads / ("VORNEX-Update-" + digest + ".deb"));
    std::ifstream in(package, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(Hash(bytes), digest);
    EXPECT_TRUE(bytes.starts_with("!<arch>\ndebian-binary"));
    EXPECT_TRUE(testing::OwnerOnly(package));
    EXPECT_EQ(leftFiles().size(), 1u);

    const auto asked = fake->Requests("/VORNEX");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().Param("r"), "/updates/linux");
    EXPECT_EQ(asked.back().Param("sha"), digest);
}

TEST_F(UpdateDownload, EveryRejectedDownloadLeavesNoFile) {
    struct Case {
        const char* form;
        std::string error;
    };
    const Case cases[] = {
        {"corrupt", kIncomplete},
        {"short", kIncomplete},
        {"long", kIncomplete},
        {"not_deb", "Installeur Linux invalide."},
    };
    for (const Case& c : cases) {
        fake->Control("update", Value{{"form", c.form}});
        EXPECT_EQ(ErrorOf([&] { download(); }), c.error) << c.form;
        EXPECT_TRUE(leftFiles().empty()) << c.form;
    }
    fake->Control("update", Value{{"form", "good"}});

    fake->AddFault(Value{{"match", Value{{"route", "/updates/linux"}}}, {"status", 404}, {"times", 1}});
    EXPECT_EQ(ErrorOf([&] { download(); }), "La mise à jour n’est plus disponible.");
    fake->AddFault(Value{{"match", Value{{"route", "/updates/linux"}}}, {"mode", "close_mid_body"}});
    EXPECT_EQ(ErrorOf([&] { download(); }), kIncomplete);
    EXPECT_TRUE(leftFiles().empty());
}

TEST_F(UpdateDownload, CancellingMidBodyRemovesThePartialFile) {
    fake->AddFault(
        Value{{"match", Value{{"route", "/updates/linux"}}}, {"mode", "stall_mid_body"}, {"cut_after", 600}});
    const Context context = Context::Background().WithCancel();
    std::thread cancel([&] {
        // Once the first bytes are on disk the partial file exists; then the user gives up.
        for (int i = 0; i < 500 && leftFiles().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        context.Cancel();
    });
    EXPECT_EQ(ErrorOf([&] { download(context); }), "context canceled");
    cancel.join();
    EXPECT_TRUE(leftFiles().empty());
}

TEST_F(UpdateDownload, RunningOutOfTimeGivesTheDownloadsOwnTexts) {
    // No answer in time: unavailable; an answer cut off by the time allowed: an incomplete file.
    fake->AddFault(Value{{"match", Value{{"route", "/updates/linux"}}}, {"mode", "hang"}, {"times", 1}});
    EXPECT_EQ(ErrorOf([&] { download(Context::Background().WithTimeout(std::chrono::milliseconds(500))); }),
              "Téléchargement indisponible.");
    fake->AddFault(
        Value{{"match", Value{{"route", "/updates/linux"}}}, {"mode", "stall_mid_body"}, {"cut_after", 600}});
    EXPECT_EQ(ErrorOf([&] { download(Context::Background().WithTimeout(std::chrono::milliseconds(800))); }),
              kIncomplete);
    EXPECT_TRUE(leftFiles().empty());
}

TEST_F(UpdateDownload, MethodNeedsTheHostsOperation) {
    EXPECT_EQ(failure("update"), "La mise à jour n’est pas disponible dans ce mode de test.");
    host.Update = [](const Context&, const Value&) { return Value{{"installing", true}}; };
    buildApp();
    EXPECT_TRUE(Flag(call("update")["installing"]));
}

}  // namespace
}  // namespace vornex
