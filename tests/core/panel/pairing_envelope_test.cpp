/*
 * Checks the opening of encrypted pairing credentials by playing the telephone's part. The sealed
 * helper encrypts with AES-GCM under the key of a PairingSecret, and RawEnvelope keeps the pieces
 * as raw bytes so that a test can damage one before it is written as hexadecimal.
 * OpenPairingEnvelope then has to return the credentials or throw. Its error text depends on how
 * far it got: one for an envelope that does not open, another for an opened plaintext that is not
 * a JSON object.
 */
#include "core/panel/pairing_envelope.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "core/base/crypto.hpp"
#include "core/support/error_of.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;

// The label is authenticated but not sent in the envelope, so both sides have to use the same
// bytes or the tag does not match.
constexpr std::string_view kLabel = "VORNEX-PAIR-v1";
constexpr std::string_view kCredentials = R"({"server_id":"7","username":"alice","password":"secret"})";

// An envelope as the telephone makes it, in raw bytes before the hexadecimal encoding.
struct RawEnvelope {
    std::string iv;
    std::string tag;
    std::string ciphertext;

    Value hex() const {
        return Value{{"iv", HexEncode(iv)}, {"tag", HexEncode(tag)}, {"ciphertext", HexEncode(ciphertext)}};
    }
};

// AESGCMSeal returns the ciphertext with its 16-byte tag at the end, and the envelope carries them
// apart: a 20-byte plaintext gives 36 bytes, split into 20 and 16. HexDecode can be dereferenced
// because Hex() yields 64 hexadecimal digits.
RawEnvelope sealed(const PairingSecret& secret, std::string_view plaintext, std::string_view label = kLabel) {
    const std::string iv = RandomBytes(12);
    const std::string both = AESGCMSeal(*HexDecode(secret.Hex()), iv, plaintext, label);
    return {iv, both.substr(both.size() - 16), both.substr(0, both.size() - 16)};
}

TEST(PairingSecret, IsThirtyTwoRandomBytesInLowerCaseHex) {
    PairingSecret one, two;
    EXPECT_TRUE(std::regex_match(one.Hex(), std::regex("[0-9a-f]{64}")));
    EXPECT_NE(one.Hex(), two.Hex());
}

TEST(PairingEnvelope, OpensTheTelephonesCredentials) {
    PairingSecret secret;
    const Value credentials = OpenPairingEnvelope(secret, sealed(secret, kCredentials).hex(), kLabel);
    EXPECT_EQ(Text(credentials["server_id"]), "7");
    EXPECT_EQ(Text(credentials["username"]), "alice");
    EXPECT_EQ(Text(credentials["password"]), "secret");
}

TEST(PairingEnvelope, RefusesWhatWasNotSealedAsAgreed) {
    const std::string invalid = "Connexion chiffrée invalide.";
    struct Case {
        const char* name;
        // Built on demand because the envelope depends on the secret, which the loop creates
        // afresh for each case.
        std::function<Value(const PairingSecret&)> envelope;
        std::string message;
    };
    const Case cases[] = {
        {"other associated data",
         [](const PairingSecret& s) { return sealed(s, kCredentials, "VORNEX-PAIR-v0").hex(); }, invalid},
        {"a changed ciphertext byte",
         [](const PairingSecret& s) {
             RawEnvelope e = sealed(s, kCredentials);
             // Flipping one bit keeps all lengths valid, so it is the tag check that has to catch
             // it.
             e.ciphertext[5] ^= 0x01;
             return e.hex();
         },
         invalid},
        {"a tag one byte short",
         [](const PairingSecret& s) {
             RawEnvelope e = sealed(s, kCredentials);
             e.tag.pop_back();
             return e.hex();
         },
         invalid},
        {"a 16-byte IV",
         [](const PairingSecret& s) {
             RawEnvelope e = sealed(s, kCredentials);
             // Four bytes on top of the 12 random ones make 16; the tag was computed with the
             // shorter IV.
             e.iv += "abcd";
             return e.hex();
         },
         invalid},
        {"another secret", [](const PairingSecret&) { PairingSecret other; return sealed(other, kCredentials).hex(); },
         invalid},
        {"an IV that is no hexadecimal",
         [](const PairingSecret& s) {
             Value e = sealed(s, kCredentials).hex();
             // Two digits are replaced, not added: the text keeps its 24 characters and is wrong
             // in its alphabet alone.
             return e.set("iv", "zz" + Text(e["iv"]).substr(2));
         },
         invalid},
        {"no envelope", [](const PairingSecret&) { return Value::EmptyMap(); }, invalid},
        {"a plaintext that is no JSON", [](const PairingSecret& s) { return sealed(s, "alice:secret").hex(); },
         "Connexion invalide."},
        {"a plaintext that is no object", [](const PairingSecret& s) { return sealed(s, R"(["alice"])").hex(); },
         "Connexion invalide."},
    };
    for (const Case& c : cases) {
        PairingSecret secret;
        const Value envelope = c.envelope(secret);
        EXPECT_EQ(ErrorOf([&] { OpenPairingEnvelope(secret, envelope, kLabel); }), c.message) << c.name;
    }
}

}  // namespace
}  // namespace vornex
