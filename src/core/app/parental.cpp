/*
 * Decides whether a section may be opened, and manages the PIN that protects it. The hash, salt
 * and protected sections are in the account's preferences, changed through the vault, while the
 * unlock deadline, failure count and block deadline are App state read and written under mu.
 * parentalUnlock moves the deadline forward, guard lets requests pass until then, and parentalLock
 * and a newly saved PIN reset it. The slow hashing is done without mu, so parentalUnlock checks
 * afterwards that the account is still the same.
 */
#include "core/app/parental.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "core/app/app.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"

namespace vornex {
namespace {

constexpr int kPinRounds = 150000;
constexpr auto kUnlockDuration = std::chrono::seconds(900);

constexpr std::array<std::string_view, 5> kGuardedSections{"account", "live", "movie", "series", "replay"};
// "account" is missing on purpose of this list: it cannot be chosen for protection, and guard
// closes it as soon as one of these four is protected.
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

bool anyProtected(const Preferences& prefs) {
    return std::ranges::any_of(prefs.protectedSections, [](const auto& entry) { return entry.second; });
}

// Unknown names are dropped and repeats collapse: ["movie", "account", "movie"] gives movie alone.
// A value that is not a list gives an empty map, so the PIN is then stored with no section
// protected.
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

struct MacContext {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

std::string pinHash(std::string_view pin, std::string_view salt) {
    // One keyed context reused for every round: the key schedule is set up once, not 150,000 times.
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                          &EVP_MAC_free);
    if (!mac) throw std::runtime_error("HMAC unavailable");
    std::unique_ptr<EVP_MAC_CTX, MacContext> context(EVP_MAC_CTX_new(mac.get()));
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0),
                           OSSL_PARAM_construct_end()};
    const auto* key = reinterpret_cast<const unsigned char*>(pin.data());
    if (!context || !EVP_MAC_init(context.get(), key, pin.size(), params))
        throw std::runtime_error("HMAC-SHA-256 failed");

    // `value` is the message of the next round: the salt text in the first, then the 32 raw bytes
    // of the previous digest. Only the last digest is encoded, which makes 44 Base64 characters.
    // Changing the order, the round count or the encoding would make stored hashes stop matching.
    std::string value(salt);
    unsigned char digest[32];
    for (int round = 0; round < kPinRounds; ++round) {
        std::size_t length = 0;
        // A null key restarts the MAC with the key already set. The first round skips this because
        // the context has just been initialised.
        if (round > 0 && !EVP_MAC_init(context.get(), nullptr, 0, nullptr))
            throw std::runtime_error("HMAC-SHA-256 failed");
        if (!EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(value.data()),
                            value.size()) ||
            !EVP_MAC_final(context.get(), digest, &length, sizeof digest))
            throw std::runtime_error("HMAC-SHA-256 failed");
        value.assign(reinterpret_cast<const char*>(digest), length);
    }
    return Base64Encode(value);
}

void App::guard(std::string_view section) const {
    if (std::ranges::find(kGuardedSections, section) == kGuardedSections.end())
        throw Error(std::string(kInvalidSection));
    const Preferences prefs = currentProfile().profile.prefs;
    {
        std::shared_lock lock(mu);
        // The comparison is strict, so access closes at the deadline itself. An unlock covers all
        // sections, not just the one that asked for the PIN.
        if (timings.wallClock() < unlockedUntil) return;
    }
    if (!hasPin(prefs)) return;
    if (isProtected(prefs, section)) throw Error(std::string(kPinRequired));
    // Account actions have no entry of their own in the map; without this line a user could switch
    // or remove the account and avoid its protected sections.
    if (section == "account" && anyProtected(prefs)) throw Error(std::string(kPinRequired));
}

void App::guardAccountIfOpen(const Value&) {
    // Without a session there is no account to protect, so a first login passes.
    if (hasSession()) guard("account");
}

Value App::parentalLock(const Context&, const Value&) {
    currentProfile();
    std::unique_lock lock(mu);
    unlockedUntil = {};
    return ok();
}

Value App::parentalUnlock(const Context&, const Value& args) {
    const std::string pin = Text(args["pin"]);
    // A pass that finds another account at the end is discarded, neither counted nor granted, and
    // the same PIN is hashed again with the new account's salt.
    while (true) {
        std::uint64_t checkedGeneration = 0;
        {
            std::shared_lock lock(mu);
            checkedGeneration = generation;
            if (timings.wallClock() < pinBlocked) throw Error(std::string(kTooManyAttempts));
        }
        // With no PIN stored, whatever was entered counts as right and the unlock succeeds.
        const Preferences prefs = currentProfile().profile.prefs;
        // The rounds run without mu, so the guard and every other reader keep answering meanwhile.
        const bool right = !hasPin(prefs) || ConstantTimeEqual(pinHash(pin, prefs.pinSalt), prefs.pinHash);

        std::unique_lock lock(mu);
        // Another account opened meanwhile: its own PIN decides.
        if (generation != checkedGeneration) continue;
        const SystemTime now = timings.wallClock();
        // Attempts are settled one at a time here, so each wrong one counts; one that blocked entry
        // while this one was hashing blocks this one too.
        if (now < pinBlocked) throw Error(std::string(kTooManyAttempts));
        if (!right) {
            // The first four wrong entries raise the count; the fifth reaches 5, blocks entry for
            // 60 seconds and resets the count to 0. That fifth entry still gets the wrong-PIN
            // answer, and entries during the block get the other one, even with the right PIN.
            if (++pinFailures >= kPinFailuresBeforeBlock) {
                pinBlocked = now + kPinBlockDuration;
                pinFailures = 0;
            }
            throw Error(std::string(kWrongPin));
        }
        unlockedUntil = now + kUnlockDuration;
        pinFailures = 0;
        return ok();
    }
}

Value App::parentalSave(const Context&, const Value& args) {
    const Profile account = currentProfile().profile;
    // An existing PIN can be changed or removed only during an unlock; the first PIN needs none.
    if (hasPin(account.prefs)) {
        std::shared_lock lock(mu);
        if (!(timings.wallClock() < unlockedUntil)) throw Error(std::string(kPinRequired));
    }
    if (Flag(args["disable"])) {
        vault.Change(Prefs(account.id, [](Preferences& prefs) {
            prefs.pinHash.clear();
            prefs.pinSalt.clear();
            prefs.protectedSections.clear();
        }));
        return ok();
    }
    const std::string pin = Text(args["pin"]);
    if (!IsPinForm(pin)) throw Error(std::string(kInvalidPin));
    // Salt and hash are computed before vault.Change, so the 150,000 rounds do not run inside the
    // change. Each save draws a new salt, so the same PIN gives a different hash.
    const std::string salt = Random(16);
    const std::string hash = pinHash(pin, salt);
    vault.Change(Prefs(account.id, [&](Preferences& prefs) {
        prefs.pinSalt = salt;
        prefs.pinHash = hash;
        prefs.protectedSections = protectedFrom(args["protected"]);
    }));
    // Ends the unlock that allowed the change, so the new PIN is asked for from the next guarded
    // request on.
    std::unique_lock lock(mu);
    unlockedUntil = {};
    return ok();
}

// Checked when a PIN is chosen, not when one is entered: an entry of the wrong form is hashed like
// the others and counts as a wrong attempt.
bool IsPinForm(std::string_view pin) {
    constexpr std::size_t kShortest = 4;
    constexpr std::size_t kLongest = 8;
    return pin.size() >= kShortest && pin.size() <= kLongest && IsNumericID(pin);
}

}  // namespace vornex
