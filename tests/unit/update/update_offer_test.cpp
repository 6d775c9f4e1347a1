// The update's first half without a network: the Base64 decoder, and the envelope and manifest checks with
// a key pair made for the test.
#include "update/update_offer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "update/decode_base64.h"
#include "update/ed25519_verify.h"

namespace hx {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The rows set the rules apart by what each text leaves: a Base64 character carries 6 bits and
// only whole bytes come out. "aGFsdmV4I" has 8 characters for 6 bytes and a ninth whose 6 bits
// fill no byte. "aGF=sdmV4" keeps 3 characters, 18 bits, so 2 bytes: "ha". "+/+/" is 62, 63, 62,
// 63, which regroups into FB FF BF.
TEST(DecodeBase64, FollowsItsOwnRules) {
  const struct {
    std::string text;
    // No value means that the text must be refused; an empty string means that it must be accepted
    // and give no bytes.
    std::optional<std::string> bytes;
  } cases[] = {
      {"aGFsdmV4", "halvex"},
      {"aGFsdmV4IQ==", "halvex!"},
      {"aGFsdmV4IQ", "halvex!"},           // unpadded
      {"aGFsdmV4IQ=garbage!", "halvex!"},  // everything after '=' is ignored
      {"aGF=sdmV4", "ha"},                 // '=' inside cuts the text there
      {"aGFsdmV4I", "halvex"},             // a dangling character adds no byte
      {"aGFs\ndmV4", std::nullopt},        // a line break
      {" aGFsdmV4", std::nullopt},         // a space
      {"aGFsdmV4-_", std::nullopt},        // the URL-safe alphabet is not this one
      {"", ""},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [text, bytes] : cases) {
    const auto decoded = decodeBase64(text);
    // Stops the test on a disagreement, so that *bytes below is read only when the row has a
    // value.
    ASSERT_EQ(decoded.has_value(), bytes.has_value()) << text;
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *bytes) << text;
    }
  }
}

// A key pair made for one test run, and envelopes signed with it.
class Publisher {
 public:
  Publisher() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    // Keygen allocates the key itself because this pointer starts as null. key_ then owns it, and
    // the context can be freed first since the key does not depend on it.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    key_.reset(key);
    unsigned char raw[32];
    // Goes in as the room in the buffer and comes back as the bytes written; an Ed25519 public key
    // fills all 32.
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    for (const unsigned char byte : raw) {
      constexpr char kDigits[] = "0123456789abcdef";
      // High half first, so byte 0xD7 becomes "d7" and the 32 bytes become 64 lower-case digits.
      publicHex_ += kDigits[byte >> 4];
      publicHex_ += kDigits[byte & 0x0F];
    }
  }

  const std::string& publicHex() const { return publicHex_; }

  // Returns the raw 64-byte signature. Ed25519 does its own hashing, so no digest is named, and
  // OpenSSL takes the whole message in one EVP_DigestSign call rather than piece by piece.
  std::string sign(const std::string& bytes) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    EVP_MD_CTX_free(context);
    // The length is given because a signature may contain zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<char*>(signature), length);
  }

  static std::string base64(const std::string& bytes) {
    // Each 3 bytes, or what is left at the end, take 4 characters, and EVP_EncodeBlock adds a
    // terminating zero that its result does not count. A 64-byte signature needs 4 * 22 + 1 = 89
    // places and the call returns 88, so the resize drops the zero.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
  }

  // The envelope of the manifest's exact bytes.
  std::string envelope(const std::string& manifest) const {
    // The signature covers the manifest itself, not its Base64 text, so another spelling of the
    // same bytes, such as one without padding, still verifies.
    return json{{"schema", 2}, {"payload", base64(manifest)}, {"signature", base64(sign(manifest))}}.dump();
  }

 private:
  struct Deleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  // Frees the key together with the publisher and keeps a Publisher from being copied, so the key
  // has one owner.
  std::unique_ptr<EVP_PKEY, Deleter> key_;
  std::string publicHex_;
};

// The build that counts as installed in these checks; offer() names 202701010000, which is higher
// and so newer.
constexpr std::uint64_t kOwnBuild = 202608101207;
// The parentheses matter: they give 64 copies of 'a', while braces would make a string of two
// characters.
const std::string kChecksum(64, 'a');

// json keeps members sorted by name and dump() adds no spaces, so equal records give equal bytes,
// and a signature made over one result fits the next.
std::string manifest(const json& record) {
  return json{{"linux", record}}.dump();
}

json offer() {
  return {{"version", "0.15.0"},
          {"build", 202701010000},
          {"url", "/downloads/Halvex-Setup-0.15.0.run"},
          {"sha256", kChecksum}};
}

TEST(UpdateEnvelope, RefusesEverythingButANewerSignedBuildWithAChecksum) {
  const Publisher publisher;
  // Its envelopes are well formed and correctly signed, but with a key other than the one the
  // check is given.
  const Publisher stranger;
  const std::string good = manifest(offer());
  const std::string signature = Publisher::base64(publisher.sign(good));
  // Changes the envelope after signing: the signature stays the one over the good manifest unless
  // the row replaces it.
  const auto envelopeWith = [&](const json& changes) {
    json envelope{{"schema", 2}, {"payload", Publisher::base64(good)}, {"signature", signature}};
    envelope.update(changes);
    return envelope.dump();
  };
  // Changes the offer before signing, so the signature holds and a refusal has to come from the
  // manifest checks.
  const auto withOffer = [&](const json& changes) {
    json record = offer();
    record.update(changes);
    return publisher.envelope(manifest(record));
  };
  json olderWithoutVersion = offer();
  // Erased by hand, since update() can replace or add members but not remove one.
  olderWithoutVersion.erase("version");
  olderWithoutVersion["build"] = 1;
  // The first 64 bytes are the genuine signature, so the length alone is wrong; the short one
  // below is the same signature without its last byte.
  const std::string longSignature = Publisher::base64(publisher.sign(good) + "x");
  const std::string shortSignature = Publisher::base64(publisher.sign(good).substr(0, 63));
  // The brackets balance, so the text is valid JSON and its depth is the only reason to refuse it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Deep enough for the manifest's own limit, and small enough for a signed payload.
  const std::string signedDeep = std::string(20'000, '[') + std::string(20'000, ']');
  // A manifest of `size` bytes, its offer padded with a note.
  const auto manifestOf = [&](std::size_t size) {
    json record = offer();
    record["note"] = "";
    // The empty note set above makes the member's own name and quotes count in the measured size,
    // and an 'x' needs no escape, so each adds one byte. With an empty note the manifest has 180
    // bytes, so a size of 1000 gets 820 of them. A size below 180 would wrap around in the
    // subtraction.
    record["note"] = std::string(size - manifest(record).size(), 'x');
    return manifest(record);
  };

  // A refused row expects one exact message, which also pins which check speaks first. The payload
  // with an '=' put in after 8 characters still decodes, to 6 bytes, so it must fail as unsigned
  // and not as malformed. The row with an equal build shows that an offer must be strictly higher
  // than the installed one.
  const struct {
    const char* name;
    std::string envelope;
    std::string message;  // empty: accepted
  } cases[] = {
      {"good", publisher.envelope(good), ""},
      {"array form", json::array({2, Publisher::base64(good), signature}).dump(), ""},
      {"other members ignored", envelopeWith({{"note", "x"}}), ""},
      {"signature with a trailing line break", envelopeWith({{"signature", signature + "\n"}}), ""},
      {"payload without its padding",
       envelopeWith({{"payload", Publisher::base64(good).substr(0, Publisher::base64(good).find('='))}}), ""},
      {"upper-case checksum", withOffer({{"sha256", std::string(64, 'A')}}), ""},
      {"not JSON", "{", "the update envelope was unreadable: invalid JSON at byte 2"},
      {"after a byte-order mark", "\xEF\xBB\xBF" + publisher.envelope(good),
       "the update envelope was unreadable: invalid JSON at byte 1"},
      {"repeated member", R"({"schema":2,"schema":2,"payload":"","signature":""})",
       "the update envelope was unreadable: a member is given twice"},
      {"nested 100,000 deep", R"({"schema":2,"note":)" + deep + R"(,"payload":"","signature":""})",
       "the update envelope was unreadable: nested deeper than 512 levels"},
      {"schema 3", envelopeWith({{"schema", 3}}), "unsupported update-envelope format"},
      {"schema 256", envelopeWith({{"schema", 256}}),
       "the update envelope was unreadable: schema must be a whole number from 0 to 255"},
      {"number beyond a double's range", R"({"schema":1e400,"payload":"","signature":""})",
       "the update envelope was unreadable: a number in the JSON is out of range"},
      {"schema as text", envelopeWith({{"schema", "2"}}),
       "the update envelope was unreadable: schema must be a whole number from 0 to 255"},
      {"no signature", json{{"schema", 2}, {"payload", ""}}.dump(),
       "the update envelope was unreadable: signature must be text"},
      {"payload with a line break", envelopeWith({{"payload", Publisher::base64(good).insert(8, "\n")}}),
       "the signed update payload is malformed; refusing to run it"},
      {"signature not Base64", envelopeWith({{"signature", "*" + signature}}),
       "the update signature is malformed; refusing to run it"},
      {"signature of 63 bytes", envelopeWith({{"signature", shortSignature}}),
       "the update signature is the wrong length; refusing to run it"},
      {"signature of 65 bytes", envelopeWith({{"signature", longSignature}}),
       "the update signature is the wrong length; refusing to run it"},
      {"payload cut by an '=' inside", envelopeWith({{"payload", Publisher::base64(good).insert(8, "=")}}),
       "this update was not signed by Halvex; refusing to run it"},
      {"a valid signature over other bytes",
       envelopeWith({{"signature", Publisher::base64(publisher.sign(good + " "))}}),
       "this update was not signed by Halvex; refusing to run it"},
      {"another key", stranger.envelope(good), "this update was not signed by Halvex; refusing to run it"},
      {"manifest not JSON", publisher.envelope("linux"),
       "the update manifest was unreadable: invalid JSON at byte 1"},
      {"manifest with a build beyond a double's range",
       publisher.envelope(R"({"linux":{"build":2027010101e400,"url":"/x","sha256":")" + kChecksum + "\"}}"),
       "the update manifest was unreadable: a number in the JSON is out of range"},
      {"manifest nested 20,000 deep", publisher.envelope(R"({"linux":{"note":)" + signedDeep + "}}"),
       "the update manifest was unreadable: nested deeper than 512 levels"},
      {"signed payload of the longest length", publisher.envelope(manifestOf(kEd25519MessageLimit)), ""},
      {"signed payload a byte longer", publisher.envelope(manifestOf(kEd25519MessageLimit + 1)),
       "the signed update payload is too large; refusing to run it"},
      {"manifest for another platform", publisher.envelope(json{{"win", offer()}}.dump()),
       "the update manifest was unreadable: no linux build"},
      {"negative build", withOffer({{"build", -1}}),
       "the update manifest was unreadable: build must be a whole number that is not negative"},
      {"fractional build", withOffer({{"build", 2.5e11}}),
       "the update manifest was unreadable: build must be a whole number that is not negative"},
      {"equal build", withOffer({{"build", kOwnBuild}}),
       "refusing update 0.15.0 build 202608101207: this PC already has build 202608101207 or newer"},
      {"older build without a version", publisher.envelope(manifest(olderWithoutVersion)),
       "refusing update unknown build 1: this PC already has build 202608101207 or newer"},
      {"63-digit checksum", withOffer({{"sha256", std::string(63, 'a')}}),
       "the manifest has no checksum for the Linux build; refusing to run it"},
      {"checksum with a space", withOffer({{"sha256", std::string(63, 'a') + " "}}),
       "the manifest has no checksum for the Linux build; refusing to run it"},
      {"no checksum", withOffer({{"sha256", nullptr}}),
       "the manifest has no checksum for the Linux build; refusing to run it"},
  };
  for (const auto& [name, envelope, message] : cases) {
    // Names the row in a failure, since the accepted rows share the same empty message.
    SCOPED_TRACE(name);
    const auto checked = checkUpdateEnvelope(envelope, publisher.publicHex(), kOwnBuild);
    if (message.empty()) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(checked->build, 202701010000u);
      EXPECT_EQ(checked->url, "/downloads/Halvex-Setup-0.15.0.run");
      EXPECT_EQ(checked->checksum.size(), 64u);
      // Holds for the row that offers 64 times 'A' too, so the check must return the checksum in
      // lower case.
      EXPECT_EQ(checked->checksum, std::string(64, 'a')) << "lower-cased";
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), message);
    }
  }
  // The envelope is the accepted one, so the refusal can come only from the built-in key. The
  // second key is 64 proper hex digits but encodes y = 2, which no curve point has.
  for (const char* builtIn : {"", "0200000000000000000000000000000000000000000000000000000000000000"})
    EXPECT_EQ(checkUpdateEnvelope(publisher.envelope(good), builtIn, kOwnBuild).error(),
              "bad built-in signing key")
        << builtIn;
}

}  // namespace
}  // namespace hx
