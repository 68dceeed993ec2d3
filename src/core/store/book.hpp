#pragma once
// The account vault: one protected JSON document on disk and its in-memory copy. Every change is
// written atomically before anyone else may see it; a change that fails leaves the file and the
// current document as they were.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/atomic_file.hpp"
#include "core/store/protector.hpp"
#include "core/store/records.hpp"
#include "core/store/vault_text.hpp"

namespace vornex {

// A change's refusal, and the App's, when the vault does not hold the account.
inline constexpr std::string_view kAccountNotFound = "Compte introuvable.";

// A change to the document; throws Error to abort it before anything is written. It runs under the
// vault's lock and must not call the vault again.
using VaultChange = std::function<void(Vault&)>;

class Book {
public:
    Book(std::filesystem::path path, std::shared_ptr<Protector> crypto, Vault data);

    // A deep copy that the caller may change freely.
    Vault Snapshot() const;
    // The first saved account with this identifier.
    std::optional<vornex::Profile> Profile(std::string_view id) const;
    // Applies `fn`, writes the document and makes it current; throws on any failure, leaving the
    // file and the current document as they were.
    void Change(const VaultChange& fn);

    const std::filesystem::path& path() const { return path_; }
    // The protection of the vault, shared with the other files of the configuration folder.
    const std::shared_ptr<Protector>& protector() const { return crypto_; }

private:
    void protectDocument(std::string_view json);

    mutable std::mutex mu_;  // serialises every read and change
    const std::filesystem::path path_;
    const std::shared_ptr<Protector> crypto_;
    FileReplacer file_;
    Vault data_;          // always equal to the last document written or read, outside Change
    std::string text_;    // data_'s JSON text, from which a failed change puts data_ back
    std::string spare_;   // the text before, whose memory the next text is written into
    std::string sealed_;  // the protected bytes of the last change, their memory kept likewise
    VaultTextCuts cuts_;  // where the last text cut its large maps
};

// Opens the vault file; a missing file gives an empty vault and writes nothing.
std::unique_ptr<Book> OpenBook(const std::filesystem::path& path, std::shared_ptr<Protector> crypto);

// ---- The modifications given to Change ----

// Keeps the saved label and preferences of the same account; a new account gets its inbox key.
VaultChange Save(vornex::Profile profile, bool select);
// Like Save for an account that must still be saved; never re-adds a removed one.
VaultChange Refresh(vornex::Profile profile);
// In-place change of one account's preferences.
VaultChange Prefs(std::string id, std::function<void(Preferences&)> fn);
// 1 to 80 code points.
VaultChange Rename(std::string id, std::string label);
VaultChange Remove(std::string id);
VaultChange SignOut();

}  // namespace vornex
