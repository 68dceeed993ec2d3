/*
 * Builds a repeatable live channel list from two fixed tables, one of French and Belgian folders
 * and one of foreign folders. Each table is walked as a ring: a running number picks the channel,
 * and a full turn moves on to the next quality suffix. The exported function first lists the
 * categories of both tables, then fills the items, handing out ids from one shared counter. No
 * clock or random source is used, so position alone decides name, folder, archive flag and id.
 */
#include "provider/fr_be_channels.hpp"

#include <array>

namespace vornex::fake {

namespace {

struct Folder {
    // Must be decimal digits: channelAt also turns it into a number with std::stoll, which throws
    // on other text.
    const char* id;
    const char* name;
    const char* prefix;  // put before each channel name
    std::vector<const char*> channels;
    bool sport = false;
};

// Countries come from the folder ("BELGIQUE", "FR| …", "BE| …", "FRANCE …") or, in "BE: SPORTS"
// whose own name says nothing, from the channel's "BE|" prefix.
const std::vector<Folder>& frenchBelgianFolders() {
    static const std::vector<Folder> folders{
        {"1000",
         "FR| GÉNÉRALISTES",
         "FR| ",
         {"TF1", "France 2", "France 3", "France 4", "France 5", "M6", "Arte", "C8", "W9", "TMC", "TFX",
          "NRJ 12", "LCP", "CSTAR", "Gulli", "6ter", "RMC Story", "RMC Découverte", "Chérie 25"}},
        {"1001", "FR| INFO", "FR| ", {"BFM TV", "CNews", "LCI", "franceinfo", "France 24", "Euronews"}},
        {"1002",
         "FR| SPORTS",
         "FR| ",
         {"Canal+ Sport", "RMC Sport 1", "RMC Sport 2", "beIN Sports 1", "beIN Sports 2", "Eurosport 1",
          "Eurosport 2", "L'Équipe", "Infosport+", "DAZN 1"},
         true},
        {"1003",
         "FR| CINÉMA",
         "FR| ",
         {"Canal+ Cinéma", "OCS Max", "Ciné+ Premier", "TCM Cinéma", "Paramount"}},
        {"1004",
         "FRANCE RÉGIONS",
         "",
         {"France 3 Alsace", "France 3 Bretagne", "France 3 Provence", "France 3 Nord",
          "France 3 Aquitaine"}},
        {"1005",
         "BELGIQUE",
         "BE: ",
         {"La Une", "Tipik", "La Trois", "RTL TVI", "Club RTL", "Plug RTL", "LN24"}},
        {"1006",
         "BE: SPORTS",
         "BE| ",
         {"Eleven Pro League 1", "Eleven Pro League 2", "RTL Sport", "VOO Sport"},
         true},
        {"1007", "BE| FLANDRE", "", {"VRT 1", "Canvas", "VTM", "Play4", "Ketnet"}},
    };
    return folders;
}

const std::vector<Folder>& foreignFolders() {
    static const std::vector<Folder> folders{
        {"1008", "UK| ENTERTAINMENT", "UK| ", {"BBC One", "ITV 1", "Channel 4", "Sky Atlantic"}},
        {"1009", "AR| NEWS", "AR| ", {"Al Jazeera", "Al Arabiya"}},
    };
    return folders;
}

// The empty entry gives the plain name, so rounds 0 to 3 yield "FR| TF1 HD", "FR| TF1 FHD", "FR|
// TF1" and "FR| TF1 4K".
constexpr std::array<const char*, 4> kQualities{" HD", " FHD", "", " 4K"};

// The n-th channel drawn round-robin over the folders' channels, each round in a new quality.
json::object channelAt(const std::vector<Folder>& folders, std::size_t n, long long id,
                       const std::string& base) {
    std::size_t total = 0;
    for (const Folder& folder : folders) total += folder.channels.size();
    // total is the divisor, so a table must hold at least one channel.
    std::size_t slot = n % total;
    const std::size_t round = n / total;
    const Folder* folder = &folders.front();
    // slot is a position in all folders laid end to end, so the size of each folder passed is
    // subtracted until it falls inside one. With 61 French and Belgian channels, n = 81 is round
    // 1, slot 20; the first folder takes 19, leaving slot 1 of "FR| INFO": "FR| CNews FHD".
    for (const Folder& candidate : folders) {
        if (slot < candidate.channels.size()) {
            folder = &candidate;
            break;
        }
        slot -= candidate.channels.size();
    }
    std::string name =
        std::string(folder->prefix) + folder->channels[slot] + kQualities[round % kQualities.size()];
    // After four rounds the qualities repeat, so a counter keeps the names apart: n = 244 is round
    // 4 and gives "FR| TF1 HD 2".
    if (round >= kQualities.size()) name += " " + std::to_string(round / kQualities.size() + 1);
    const bool archive = n % 3 == 0;
    json::object channel{{"name", name},
                         {"stream_id", id},
                         {"stream_icon", base + "/img/logo/" + std::to_string(id) + ".png"},
                         {"epg_channel_id", "frbe" + std::to_string(id) + ".fake"},
                         {"category_id", folder->id},
                         {"category_ids", json::array{std::stoll(folder->id)}},
                         {"tv_archive", archive ? 1 : 0},
                         {"tv_archive_duration", archive ? 3 : 0}};
    // The guide generator reads this key to choose sports titles.
    if (folder->sport) channel["_guide_titles"] = "sport";
    return channel;
}

}  // namespace

ChannelShelf frenchBelgianChannels(std::size_t count, const std::string& base) {
    ChannelShelf shelf;
    for (const auto* folders : {&frenchBelgianFolders(), &foreignFolders()})
        for (const Folder& folder : *folders)
            shelf.categories.push_back(
                json::object{{"category_id", folder.id}, {"category_name", folder.name}, {"parent_id", 0}});
    // Both kinds of channel draw from this counter, so ids stay unique: a count of 10 gives 12
    // items, with the foreign ones at 150005 and 150011.
    long long id = kFrenchBelgianIdBase;
    for (std::size_t n = 0; n < count; ++n) {
        shelf.items.push_back(channelAt(frenchBelgianFolders(), n, id++, base));
        // A foreign channel after every fifth one, so the list has others to leave out.
        if (n % 5 == 4) shelf.items.push_back(channelAt(foreignFolders(), n / 5, id++, base));
    }
    return shelf;
}

}  // namespace vornex::fake
