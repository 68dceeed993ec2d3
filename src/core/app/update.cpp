// The download and checks of the published Linux package.
#include "core/app/update.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/net/http_client.hpp"
#include "core/panel/panel_platform.hpp"
#include "core/panel/program_version.hpp"
#include "core/platform/files.hpp"
#include "core/provider/client.hpp"

namespace vornex {
namespace {

constexpr std::string_view kNonePublished = "Aucune mise à jour Linux publiée.";
constexpr std::string_view kNoNewVersion = "Aucune nouvelle version Linux disponible.";
constexpr std::string_view kDownloadUnavailable = "Téléchargement indisponible.";
constexpr std::string_view kNoLongerAvailable = "La mise à jour n’est plus disponible.";
constexpr std::string_view kIncomplete = "Le fichier reçu est incomplet ou invalide.";
constexpr std::string_view kNotAPackage = "Installeur Linux invalide.";

constexpr std::int64_t kMinimumSize = 1000;
constexpr std::int64_t kMaximumSize = 500LL * 1024 * 1024;
// How every Debian package begins: an ar archive whose first member is "debian-binary".
constexpr std::string_view kDebianMagic = "!<arch>\ndebian-binary";

bool isLowerHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A file being downloaded: removed when this ends, unless Keep renamed it into place first.
class PartialFile {
public:
    explicit PartialFile(std::filesystem::path path) : path_(std::move(path)) {
        std::error_code error;
        file_ = platform::File::CreateNew(path_, error);
        if (error) throw Error(error.message());
    }
    ~PartialFile() {
        closeFile();
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // False when the system refused some of the bytes.
    bool Write(std::string_view data) { return !file_.WriteAll(data); }
    bool Close() { return closeFile(); }
    void Keep(const std::filesystem::path& target) {
        std::error_code failed;
        std::filesystem::rename(path_, target, failed);
        if (failed) throw Error(failed.message());
        kept_ = true;
    }

private:
    bool closeFile() {
        if (!file_.IsOpen()) return true;
        const bool flushed = !file_.Flush();
        return !file_.Close() && flushed;
    }

    std::filesystem::path path_;
    platform::File file_;
    bool kept_ = false;
};

std::unique_ptr<HttpStream> openDownload(const Context& context, const Client& client,
                                         const std::string& digest) {
    std::unique_ptr<HttpStream> body;
    try {
        body = client.HTTP.Open(context, HttpRequest{.url = client.Endpoint("/updates/linux?sha=" + digest)});
    } catch (const Canceled&) {
        throw;  // the viewer moved on
    } catch (const std::exception&) {
        // A download that does not start in time is unavailable like any other.
        throw Error(std::string(kDownloadUnavailable));
    }
    if (body->Status() != 200) throw Error(std::string(kNoLongerAvailable));
    return body;
}

struct Copy {
    bool complete = true;  // false when reading the body or writing the file failed
    std::int64_t bytes = 0;
    std::string digest;
    std::string head;  // the first bytes, as many as the package signature has
};

// Copies at most `limit` bytes of the body into the file, hashing them on the way. A cancelled context
// is thrown.
Copy copyBody(HttpStream& body, PartialFile& file, std::int64_t limit) {
    Copy copy;
    SHA256Stream hash;
    std::vector<char> buffer(64 * 1024);
    try {
        while (copy.bytes < limit) {
            const auto wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), limit - copy.bytes));
            const std::size_t got = body.Read(buffer.data(), wanted);
            if (got == 0) break;
            const std::string_view piece(buffer.data(), got);
            if (copy.head.size() < kDebianMagic.size())
                copy.head.append(piece.substr(0, kDebianMagic.size() - copy.head.size()));
            hash.Add(piece);
            copy.bytes += static_cast<std::int64_t>(got);
            if (!file.Write(piece)) {
                copy.complete = false;
                break;
            }
        }
    } catch (const Canceled&) {
        throw;
    } catch (const Error&) {
        // Cut off, by the network or by the time allowed: an incomplete file.
        copy.complete = false;
    }
    copy.digest = hash.HexDigest();
    return copy;
}

}  // namespace

PublishedUpdate PublishedLinuxUpdate(const Value& options) {
    const Value& updates = Object(options["updates"]);
    Value record = Object(updates["linux"]);
    if (record.map().empty()) {
        record = Object(options["update"]);
        if (Text(record["platform"]) != "linux") throw Error(std::string(kNonePublished));
    }
    PublishedUpdate published{.digest = Text(record["sha256"]), .size = Num(record["size"])};
    const bool usable = isLowerHexDigest(published.digest) &&
                        Num(record["version_code"]) > kProgramVersionCode && published.size >= kMinimumSize &&
                        published.size <= kMaximumSize;
    if (!usable) throw Error(std::string(kNoNewVersion));
    return published;
}

std::filesystem::path DownloadUpdate(const Context& context, const Client& client,
                                     const std::filesystem::path& folder) {
    // The panel is told the platform it always hears; the Linux record is read from its answer.
    const PublishedUpdate published =
        PublishedLinuxUpdate(client.PanelCall(context, "/api/options", Value{{"platform", kPanelPlatform}}));
    std::unique_ptr<HttpStream> body = openDownload(context, client, published.digest);

    const std::string name = "VORNEX-Update-" + published.digest + ".deb";
    // A name of its own per download, so two requests at once never write into the same file.
    PartialFile file(folder / ("." + name + "." + Random(8) + ".part"));
    // One byte beyond the published size is enough to know the body is too long.
    const Copy copy = copyBody(*body, file, published.size + 1);
    body->Close();
    const bool closed = file.Close();
    if (!copy.complete || !closed || copy.bytes != published.size || copy.digest != published.digest)
        throw Error(std::string(kIncomplete));
    if (copy.head != kDebianMagic) throw Error(std::string(kNotAPackage));
    context.Check();
    const std::filesystem::path target = folder / name;
    file.Keep(target);
    return target;
}

}  // namespace vornex
