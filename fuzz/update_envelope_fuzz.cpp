// The signed update envelope, its manifest and the Base64 decoder. The first input byte picks the mode
// (its value modulo 3): 0 signs the rest as the manifest with the target's own key, so that every input
// reaches the manifest reader; 1 checks the rest as the whole envelope against that key (the seeds of this
// mode are signed with it); 2 decodes the rest as Base64.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "update/decode_base64.h"
#include "update/update_offer.h"

namespace {

using fuzz::require;

// The key pair of RFC 8032's first test vector: public, so the seeds can be signed outside the target.
constexpr std::uint8_t kPrivateKey[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                                          0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                                          0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
constexpr std::string_view kPublicKeyHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

std::string sign(std::string_view message) {
  static EVP_PKEY* const key =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kPrivateKey, sizeof kPrivateKey);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  const bool signedIt =
      EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) == 1;
  EVP_MD_CTX_free(context);
  require(signedIt && length == sizeof signature);
  return std::string(reinterpret_cast<const char*>(signature), length);
}

std::string base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

hx::Result<hx::UpdateOffer> check(std::string_view envelope) {
  auto checked = hx::checkUpdateEnvelope(envelope, kPublicKeyHex, hx::ownBuildId());
  if (checked) {
    require(checked->build > hx::ownBuildId());
    require(checked->checksum.size() == 64 && isLowerHex(checked->checksum));
  } else {
    // Only the signed manifest's version is ever shown, in the refusal of an older build.
    require(!fuzz::showsMarker(checked.error()) || checked.error().starts_with("refusing update "));
  }
  return checked;
}

bool sameResult(const hx::Result<hx::UpdateOffer>& a, const hx::Result<hx::UpdateOffer>& b) {
  if (a.has_value() != b.has_value())
    return false;
  if (!a)
    return a.error() == b.error();
  return a->build == b->build && a->url == b->url && a->checksum == b->checksum;
}

void checkSignedManifest(std::string_view manifest) {
  const std::string payload = base64(manifest);
  const std::string signature = base64(sign(manifest));
  const auto checked =
      check(nlohmann::json{{"schema", 2}, {"payload", payload}, {"signature", signature}}.dump());
  // A genuine signature always gets the manifest read.
  if (!checked) {
    const std::string& error = checked.error();
    require(error.starts_with("the update manifest was unreadable: ") ||
            error.starts_with("refusing update ") ||
            error.starts_with("the manifest has no checksum for the "));
  }
  // The envelope's other forms carry the same manifest to the same answer.
  require(sameResult(checked, check(nlohmann::json::array({2, payload, signature}).dump())));
  require(sameResult(checked, check(nlohmann::json{{"schema", 2},
                                                   {"payload", payload.substr(0, payload.find('='))},
                                                   {"signature", " " + signature + "\n"}}
                                        .dump())));
}

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void checkBase64(std::string_view text) {
  const std::string_view letters = text.substr(0, text.find('='));
  const auto decoded = hx::decodeBase64(text);
  require(decoded.has_value() == std::all_of(letters.begin(), letters.end(), isBase64Letter));
  if (!decoded)
    return;
  require(decoded->size() == letters.size() * 6 / 8);
  const std::string bytes(decoded->begin(), decoded->end());
  const auto again = hx::decodeBase64(base64(bytes));
  require(again && *again == *decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view rest = fuzz::asText(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      checkSignedManifest(rest);
      break;
    case 1:
      check(rest);
      break;
    default:
      checkBase64(rest);
      break;
  }
  return 0;
}
