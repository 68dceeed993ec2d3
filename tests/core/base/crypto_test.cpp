#include "core/base/crypto.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

namespace vornex {
namespace {

std::string unhex(std::string_view text) {
    auto bytes = HexDecode(text);
    if (!bytes) throw std::invalid_argument("bad hex in test vector");
    return *bytes;
}

TEST(Random, GivesFreshLowerCaseHex) {
    auto first = Random(32);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, Random(32));
    EXPECT_EQ(RandomBytes(16).size(), 16u);
    EXPECT_EQ(Random(0), "");
}

TEST(Now, IsUnixSeconds) {
    auto before = static_cast<std::int64_t>(std::time(nullptr));
    auto now = Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<std::int64_t>(std::time(nullptr)));
}

TEST(Hash, MatchesSHA256Vectors) {
    EXPECT_EQ(Hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexEncode(SHA256("abc")), Hash("abc"));
}

TEST(HMACSHA256, MatchesRFC4231) {
    struct Case {
        std::string key, data, want;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexEncode(HMACSHA256(c.key, c.data)), c.want) << c.data;
}

TEST(AESGCM, MatchesPublishedVectors) {
    struct Case {
        const char *key, *nonce, *plaintext, *additional, *ciphertext, *tag;
    };
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16"
         "aedf5aa0"
         "de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f"
         "61e6393b"
         "a7a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& c : cases) {
        auto sealed = AESGCMSeal(unhex(c.key), unhex(c.nonce), unhex(c.plaintext), unhex(c.additional));
        EXPECT_EQ(HexEncode(sealed), std::string(c.ciphertext) + c.tag);
        std::string after = "\x01head";
        AESGCMSealAppend(after, unhex(c.key), unhex(c.nonce), unhex(c.plaintext), unhex(c.additional));
        EXPECT_EQ(HexEncode(after), "0168656164" + std::string(c.ciphertext) + c.tag);
        EXPECT_EQ(AESGCMOpen(unhex(c.key), unhex(c.nonce), sealed, unhex(c.additional)), unhex(c.plaintext));
    }
}

TEST(AESGCM, OpensOnlyWhatWasSealedUnchanged) {
    const auto key = RandomBytes(32);
    const auto nonce = RandomBytes(12);
    const std::string message = "identifiants du compte";
    const auto sealed = AESGCMSeal(key, nonce, message, "accounts.dat");
    ASSERT_EQ(sealed.size(), message.size() + 16);
    EXPECT_EQ(AESGCMOpen(key, nonce, sealed, "accounts.dat"), message);

    auto flipped = [&](std::size_t at) {
        auto copy = sealed;
        copy[at] ^= 1;
        return copy;
    };
    EXPECT_EQ(AESGCMOpen(key, nonce, flipped(0), "accounts.dat"), std::nullopt) << "ciphertext";
    EXPECT_EQ(AESGCMOpen(key, nonce, flipped(sealed.size() - 1), "accounts.dat"), std::nullopt) << "tag";
    EXPECT_EQ(AESGCMOpen(key, nonce, sealed, "presence.dat"), std::nullopt) << "additional data";
    EXPECT_EQ(AESGCMOpen(key, nonce, sealed), std::nullopt) << "missing additional data";
    EXPECT_EQ(AESGCMOpen(RandomBytes(32), nonce, sealed, "accounts.dat"), std::nullopt) << "other key";
    EXPECT_EQ(AESGCMOpen(key, RandomBytes(12), sealed, "accounts.dat"), std::nullopt) << "other nonce";
    EXPECT_EQ(AESGCMOpen(key.substr(0, 16), nonce, sealed, "accounts.dat"), std::nullopt) << "short key";
    EXPECT_EQ(AESGCMOpen(key, nonce.substr(0, 8), sealed, "accounts.dat"), std::nullopt) << "short nonce";
    EXPECT_EQ(AESGCMOpen(key, nonce, sealed.substr(0, 15), "accounts.dat"), std::nullopt)
        << "shorter than a tag";
    EXPECT_EQ(AESGCMOpen(key, nonce, sealed.substr(1), "accounts.dat"), std::nullopt) << "truncated";

    EXPECT_THROW(AESGCMSeal(key.substr(0, 31), nonce, message), std::invalid_argument);
    EXPECT_THROW(AESGCMSeal(key, nonce + "x", message), std::invalid_argument);
}

TEST(Base64, EncodesAndDecodesRFC4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {std::string("\0\x01", 2), "AAE="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes) << text;
    }
}

TEST(Base64, RefusesMalformedText) {
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "====", "=Zg=", "Zg==Zg==", "Zm9vY===", "Zm-v",
                             "Zm_v", "Zm9v\n", " Zm9v", "Zm 9", "Zm9vYg=A"}) {
        EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
    }
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    EXPECT_EQ(HexEncode(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
    EXPECT_EQ(HexDecode("007F80fF"), std::string("\x00\x7f\x80\xff", 4));
    EXPECT_EQ(HexDecode(""), "");
    for (const char* text : {"0", "abc", "0g", "zz", " 00", "00 "})
        EXPECT_EQ(HexDecode(text), std::nullopt) << text;
}

TEST(ConstantTimeEqual, ComparesWholeContents) {
    struct Case {
        std::string a, b;
        bool want;
    };
    const Case cases[] = {
        {"", "", true},
        {"secret", "secret", true},
        {"secret", "secreT", false},
        {"secret", "secre", false},
        {"secret", "", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace vornex
