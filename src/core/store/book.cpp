#include "core/store/book.hpp"

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/store/atomic_file.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnreadableStore =
    "Les comptes enregistrés sont momentanément inaccessibles. Ils sont conservés.";
constexpr std::string_view kDamagedDocument = "La sauvegarde des comptes est illisible. Elle est conservée.";
constexpr std::string_view kCannotProtect = "Impossible d’enregistrer les comptes pour le moment.";
constexpr std::string_view kAccountRemoved = "Compte retiré de cet appareil.";
constexpr std::string_view kBadLabel = "Choisissez un nom de 1 à 80 caractères.";
constexpr std::size_t kMaxLabelCodePoints = 80;

Vault decodeDocument(std::string_view json) {
    Vault vault;
    try {
        vault = FromValue<Vault>(ParseJSON(json));
    } catch (const Error&) {
        throw Error(std::string(kDamagedDocument));
    }
    if (vault.schema != Vault::currentSchema) throw Error(std::string(kDamagedDocument));
    return vault;
}

vornex::Profile* findProfile(Vault& vault, std::string_view id) {
    for (auto& profile : vault.profiles)
        if (profile.id == id) return &profile;
    return nullptr;
}

// The saved account keeps what the user chose; the rest comes from the incoming copy.
void replaceKeepingChoices(vornex::Profile& saved, vornex::Profile incoming) {
    incoming.label = std::move(saved.label);
    incoming.prefs = std::move(saved.prefs);
    saved = std::move(incoming);
}

}  // namespace

Book::Book(std::filesystem::path path, std::shared_ptr<Protector> crypto, Vault data)
    : path_(std::move(path)), crypto_(std::move(crypto)), data_(std::move(data)) {}

Vault Book::Snapshot() const {
    std::lock_guard lock(mu_);
    return data_;
}

std::optional<Profile> Book::Profile(std::string_view id) const {
    std::lock_guard lock(mu_);
    for (const auto& profile : data_.profiles)
        if (profile.id == id) return profile;
    return std::nullopt;
}

std::string Book::protectedDocument(std::string_view json) const {
    try {
        return crypto_->Protect(json);
    } catch (const std::exception&) {
        throw Error(std::string(kCannotProtect));
    }
}

void Book::Change(const VaultChange& fn) {
    std::lock_guard lock(mu_);
    Vault copy = data_;
    fn(copy);
    std::string json = EncodeJSON(ToValue(copy));
    std::string bytes = protectedDocument(json);
    EnsurePrivateFolder(path_.parent_path());
    ReplaceFile(path_, bytes);
    // Free-form values come back as they will after a restart: the memory mirrors the file.
    data_ = FromValue<Vault>(ParseJSON(json));
}

std::unique_ptr<Book> OpenBook(const std::filesystem::path& path, std::shared_ptr<Protector> crypto) {
    Vault vault;
    if (auto bytes = ReadWholeFile(path)) {
        std::string plain;
        try {
            plain = crypto->Unprotect(*bytes);
        } catch (const std::exception&) {
            throw Error(std::string(kUnreadableStore));
        }
        vault = decodeDocument(plain);
    }
    return std::make_unique<Book>(path, std::move(crypto), std::move(vault));
}

VaultChange Save(Profile profile, bool select) {
    return [profile = std::move(profile), select](Vault& vault) mutable {
        std::string id = profile.id;
        vornex::Profile* saved = findProfile(vault, id);
        if (saved) {
            replaceKeepingChoices(*saved, profile);
        } else {
            vault.profiles.push_back(profile);
            saved = &vault.profiles.back();
        }
        if (saved->prefs.inbox.empty()) saved->prefs.inbox = Random(32);
        if (select) vault.active = id;
    };
}

VaultChange Refresh(Profile profile) {
    return [profile = std::move(profile)](Vault& vault) {
        vornex::Profile* saved = findProfile(vault, profile.id);
        if (!saved) throw Error(std::string(kAccountRemoved));
        replaceKeepingChoices(*saved, profile);
    };
}

VaultChange Prefs(std::string id, std::function<void(Preferences&)> fn) {
    return [id = std::move(id), fn = std::move(fn)](Vault& vault) {
        vornex::Profile* saved = findProfile(vault, id);
        if (!saved) throw Error(std::string(kAccountNotFound));
        fn(saved->prefs);
    };
}

VaultChange Rename(std::string id, std::string label) {
    return [id = std::move(id), label = std::move(label)](Vault& vault) {
        if (label.empty() || CodePoints(label) > kMaxLabelCodePoints) throw Error(std::string(kBadLabel));
        vornex::Profile* saved = findProfile(vault, id);
        if (!saved) throw Error(std::string(kAccountNotFound));
        saved->label = label;
    };
}

VaultChange Remove(std::string id) {
    return [id = std::move(id)](Vault& vault) {
        std::erase_if(vault.profiles, [&](const vornex::Profile& profile) { return profile.id == id; });
        if (vault.active == id) vault.active.clear();
    };
}

VaultChange SignOut() {
    return [](Vault& vault) { vault.active.clear(); };
}

}  // namespace vornex
