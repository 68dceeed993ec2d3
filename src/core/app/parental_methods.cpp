// The parental control of the open account: the guard of protected methods, and locking, unlocking
// and setting the PIN.
#include <algorithm>
#include <array>

#include "core/app/account_scope.hpp"
#include "core/app/methods.hpp"
#include "core/app/parental.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

constexpr std::array<std::string_view, 5> kGuardedSections{"account", "live", "movie", "series", "replay"};
// `account` cannot be chosen here; guard asks for the PIN there as soon as one of these is
// protected.
constexpr std::array<std::string_view, 4> kProtectableSections{"movie", "series", "live", "replay"};

constexpr std::string_view kInvalidSection = "Rubrique invalide.";
constexpr std::string_view kTooManyAttempts = "Trop de tentatives. Réessayez dans une minute.";
constexpr std::string_view kWrongPin = "Code parental incorrect.";
constexpr std::string_view kInvalidPin = "Choisissez un code de 4 à 8 chiffres.";

bool hasPin(const Preferences& prefs) {
    return !prefs.pinHash.empty();
}

bool isProtected(const Preferences& prefs, std::string_view section) {
    auto found = prefs.protectedSections.find(section);
    return found != prefs.protectedSections.end() && found->second;
}

// An entry may be present and false, so a map that is not empty proves nothing.
bool anyProtected(const Preferences& prefs) {
    return std::ranges::any_of(prefs.protectedSections, [](const auto& entry) { return entry.second; });
}

// Unknown names are dropped without an error and duplicates collapse: "movie", "movie", "account"
// gives movie alone. Anything but a list gives an empty map, hence a PIN that protects no section.
TextMap<bool> protectedFrom(const Value& requested) {
    TextMap<bool> sections;
    if (!requested.isList()) return sections;
    for (const Value& element : requested.list()) {
        std::string name = Text(element);
        if (std::ranges::find(kProtectableSections, name) != kProtectableSections.end())
            sections[name] = true;
    }
    return sections;
}

Value ok() {
    return Value{{"ok", true}};
}

}  // namespace

void guard(Services& app, std::string_view section) {
    // An unknown section is refused first, so a misspelt name cannot pass for an unprotected one.
    if (std::ranges::find(kGuardedSections, section) == kGuardedSections.end())
        throw Error(std::string(kInvalidSection));
    const OpenAccount open = app.accounts.Open();
    if (open.scope->parental.Unlocked()) return;
    const Preferences& prefs = open.profile.prefs;
    // Without a PIN nothing is asked, whatever the sections say.
    if (!hasPin(prefs)) return;
    if (isProtected(prefs, section)) throw Error(std::string(kPinRequired));
    if (section == "account" && anyProtected(prefs)) throw Error(std::string(kPinRequired));
}

void guardAccountIfOpen(Services& app, const Value&) {
    // A first sign-in has no open account whose PIN could be asked for.
    if (app.accounts.Scope()) guard(app, "account");
}

Value parentalLock(Services& app, const Context&, const Value&) {
    app.accounts.Open().scope->parental.Lock();
    return ok();
}

Value parentalUnlock(Services& app, const Context&, const Value& args) {
    const std::string pin = Text(args["pin"]);
    // Repeats only when the account was switched during the hashing; each pass reads the scope,
    // salt and hash afresh.
    while (true) {
        const OpenAccount open = app.accounts.Open();
        ParentalGuard& parental = open.scope->parental;
        // Spares the rounds while entry is blocked; SettleParental checks again, since a block may
        // begin during them.
        if (parental.Blocked()) throw Error(std::string(kTooManyAttempts));
        // With no PIN set, any entry counts as right and nothing is hashed.
        const Preferences& prefs = open.profile.prefs;
        // The rounds run without any lock, so the guard and every other reader keep answering.
        const bool right = !hasPin(prefs) || ConstantTimeEqual(pinHash(pin, prefs.pinSalt), prefs.pinHash);
        // Another account opened meanwhile: its own PIN decides.
        if (app.accounts.Scope() != open.scope) continue;
        // Attempts are settled one at a time, so each wrong one counts.
        switch (parental.SettleParental(right)) {
            case ParentalGuard::Outcome::Blocked:
                throw Error(std::string(kTooManyAttempts));
            case ParentalGuard::Outcome::Wrong:
                throw Error(std::string(kWrongPin));
            case ParentalGuard::Outcome::Accepted:
                return ok();
        }
    }
}

Value parentalSave(Services& app, const Context&, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    const Profile& account = open.profile;
    // A first PIN can be set freely; changing or removing one needs an unlock still running.
    if (hasPin(account.prefs) && !open.scope->parental.Unlocked()) throw Error(std::string(kPinRequired));
    if (Flag(args["disable"])) {
        // Hash, salt and sections go in one change, so no reader finds a PIN removed with its
        // sections still marked.
        app.vault.Change(Prefs(account.id, [](Preferences& prefs) {
            prefs.pinHash.clear();
            prefs.pinSalt.clear();
            prefs.protectedSections.clear();
        }));
        return ok();
    }
    const std::string pin = Text(args["pin"]);
    if (!IsPinForm(pin)) throw Error(std::string(kInvalidPin));
    // A new salt at each save, so the same PIN chosen again does not give the same hash.
    const std::string salt = Random(16);
    // Hashed before the vault is changed, to keep the 150,000 rounds out of that change.
    const std::string hash = pinHash(pin, salt);
    app.vault.Change(Prefs(account.id, [&](Preferences& prefs) {
        prefs.pinSalt = salt;
        prefs.pinHash = hash;
        // The list replaces the earlier one: a section not sent again loses its protection.
        prefs.protectedSections = protectedFrom(args["protected"]);
    }));
    // Ends the unlock that allowed this change, so the new PIN is needed at once. It comes after
    // the vault's change: if that throws, the unlock stays as it was.
    open.scope->parental.Lock();
    return ok();
}

}  // namespace vornex::methods
