/*
 * Holds the accounts in memory and rewrites the whole protected document at each change. OpenBook
 * reads and unprotects the file, checks its schema and hands the result to Book. Save, Refresh,
 * Prefs, Rename, Remove and SignOut only build functions, which do their work when Book::Change
 * runs them under the mutex. Change then turns the document into text, protects it, replaces the
 * file and only then keeps the new text, so text_ is what a failed change is undone from.
 */
#include "core/store/book.hpp"

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/text.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnreadableStore =
    "Les comptes enregistrés sont momentanément inaccessibles. Ils sont conservés.";
constexpr std::string_view kDamagedDocument = "La sauvegarde des comptes est illisible. Elle est conservée.";
constexpr std::string_view kCannotProtect = "Impossible d’enregistrer les comptes pour le moment.";
constexpr std::string_view kAccountRemoved = "Compte retiré de cet appareil.";
constexpr std::string_view kBadLabel = "Choisissez un nom de 1 à 80 caractères.";
constexpr std::size_t kMaxLabelCodePoints = 80;

// The document as a restart reads it from `json`.
Vault readBack(std::string_view json) {
    return FromValue<Vault>(ParseJSON(json));
}

// A text that does not parse and one with another schema number end in the same message, so a
// document of another schema is refused rather than rewritten in the current form.
Vault decodeDocument(std::string_view json) {
    Vault vault;
    try {
        vault = readBack(json);
    } catch (const Error&) {
        throw Error(std::string(kDamagedDocument));
    }
    if (vault.schema != Vault::currentSchema) throw Error(std::string(kDamagedDocument));
    return vault;
}

// The pointer goes into vault.profiles, so adding or erasing a profile can invalidate it.
vornex::Profile* findProfile(Vault& vault, std::string_view id) {
    for (auto& profile : vault.profiles)
        if (profile.id == id) return &profile;
    return nullptr;
}

// The saved account keeps what the user chose; the rest comes from the incoming copy.
void replaceKeepingChoices(vornex::Profile& saved, vornex::Profile incoming) {
    // Label and preferences leave `saved` before the last line overwrites it; in the other order
    // they would already be lost.
    incoming.label = std::move(saved.label);
    incoming.prefs = std::move(saved.prefs);
    saved = std::move(incoming);
}

}  // namespace

// file_ is built from the member path_, not from the parameter, which has been moved from by then;
// this works because the class declares path_ before file_.
Book::Book(std::filesystem::path path, std::shared_ptr<Protector> crypto, Vault data)
    : path_(std::move(path)), crypto_(std::move(crypto)), file_(path_), data_(std::move(data)) {
    // Gives text_ its first value without touching the disk, so that even the first change has a
    // text to go back to.
    VaultText written = WriteVaultText(data_);
    if (!written.readsBack) data_ = readBack(written.text);
    text_ = std::move(written.text);
}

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

void Book::protectDocument(std::string_view json) {
    try {
        crypto_->ProtectInto(json, sealed_);
    } catch (const std::exception&) {
        throw Error(std::string(kCannotProtect));
    }
}

// `fn` works on the document itself rather than on a copy, which would cost as much as the rest of
// the change: nobody sees it before the change ends, and a failure reads the last text back.
void Book::Change(const VaultChange& fn) {
    std::lock_guard lock(mu_);
    try {
        fn(data_);
        // Free-form values come back as they will after a restart: the memory mirrors the file.
        // Whatever would not read back fails here, before the file is replaced.
        spare_.reserve(text_.size() + text_.size() / 16);
        // The sixteenth reserved above leaves room for growth: after a text of 1600 bytes, 1700
        // are asked for, so a small addition fits without another allocation.
        VaultText written = WriteVaultText(data_, std::move(spare_), &cuts_);
        if (!written.readsBack) data_ = readBack(written.text);
        protectDocument(written.text);
        EnsurePrivateFolder(path_.parent_path());
        file_.Replace(sealed_);
        // Reached only once the file is replaced: until then text_ must stay the old text, which
        // the handler below reads back. It moves to spare_ before the new one takes its place.
        spare_ = std::move(text_);
        text_ = std::move(written.text);
    } catch (...) {
        data_ = readBack(text_);
        throw;
    }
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
            // `profile` is copied, here and below, so that the same change can be applied again.
            replaceKeepingChoices(*saved, profile);
        } else {
            vault.profiles.push_back(profile);
            saved = &vault.profiles.back();
        }
        // Also covers an account saved earlier without an inbox key, not only a new one; a key
        // already there is kept.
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
        // An unknown identifier is no error here, unlike in Rename or Prefs, and duplicates all
        // go, where findProfile stops at the first.
        std::erase_if(vault.profiles, [&](const vornex::Profile& profile) { return profile.id == id; });
        if (vault.active == id) vault.active.clear();
    };
}

VaultChange SignOut() {
    return [](Vault& vault) { vault.active.clear(); };
}

}  // namespace vornex
