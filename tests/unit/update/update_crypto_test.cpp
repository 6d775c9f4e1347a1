// The signature and checksum checks against public test vectors, on both systems: OpenSSL on Linux,
// libgcrypt in the Windows build (under Wine).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "update/ed25519_verify.h"
#include "update/sha256_stream.h"

namespace hx {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

json readTestData(const std::string& name) {
  std::ifstream file(std::filesystem::path(HX_SHARED_TESTDATA) / name);
  if (!file)
    throw std::runtime_error("missing test data " + name);
  return json::parse(file);
}

TEST(Ed25519, AgreesWithEveryWycheproofVector) {
  const json suite = readTestData("wycheproof_ed25519_test.json");
  int checked = 0;
  for (const auto& group : suite.at("testGroups")) {
    const auto key = publicKeyFromHex(group.at("publicKey").at("pk").get<std::string>());
    ASSERT_TRUE(key);
    for (const auto& vector : group.at("tests")) {
      const Bytes message = fromHex(vector.at("msg"));
      const Bytes signature = fromHex(vector.at("sig"));
      const bool valid = vector.at("result") == "valid";
      EXPECT_EQ(ed25519Verify(*key, signature, message), valid) << "tcId " << vector.at("tcId");
      ++checked;
    }
  }
  EXPECT_EQ(checked, suite.at("numberOfTests").get<int>()) << "every vector of the file was read";
}

TEST(Ed25519, AgreesWithRfc8032) {
  for (const auto& vector : readTestData("rfc8032_ed25519_7_1.json")) {
    const auto key = publicKeyFromHex(vector.at("public_key").get<std::string>());
    ASSERT_TRUE(key);
    const Bytes message = fromHex(vector.at("message"));
    Bytes signature = fromHex(vector.at("signature"));
    EXPECT_TRUE(ed25519Verify(*key, signature, message)) << vector.at("name");
    signature[0] ^= 1;
    EXPECT_FALSE(ed25519Verify(*key, signature, message)) << vector.at("name");
  }
}

// A key is read only when its 64 hex digits encode a point: y below p, and an x that exists (and is not 0
// with the sign bit set).
TEST(Ed25519, AKeyIsReadOnlyWhenItIsACurvePoint) {
  const std::pair<const char*, bool> cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},   // RFC 8032, test 1
      {"0100000000000000000000000000000000000000000000000000000000000000", true},   // the neutral point
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},   // y = p - 1, x = 0
      {"0200000000000000000000000000000000000000000000000000000000000000", false},  // y = 2 has no x
      {"0100000000000000000000000000000000000000000000000000000000000080", false},  // x = 0, sign set
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // y = p
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // y above p
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511", false},   // 63 digits
      {"g75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", false},  // not hex
  };
  for (const auto& [hex, point] : cases)
    EXPECT_EQ(publicKeyFromHex(hex).has_value(), point) << hex;
}

// FIPS 180-4's examples, and the same text in pieces of every size, as a download arrives.
TEST(Sha256Stream, GivesTheStandardDigestsWhateverThePieces) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [text, digest] : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65536}}) {
      Sha256Stream stream;
      ASSERT_TRUE(stream.usable());
      for (std::size_t at = 0; at < text.size(); at += piece)
        stream.add(std::string_view(text).substr(at, piece));
      EXPECT_EQ(stream.finishHex(), digest) << text.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace hx
