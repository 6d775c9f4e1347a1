/*
 * Decides whether an envelope's text yields an installer to download. Parsing and base64 decoding
 * come first, then the Ed25519 check over the decoded payload; only after that are the same bytes
 * read as the manifest, so the build, url and checksum of an offer come from signed data. The
 * build must be above the program's own, and the checksum complete. Each step returns at its first
 * failure with a message, so the order of the steps also decides which message a bad envelope
 * gets.
 */
#include "update/update_offer.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "common/strict_json.h"
#include "common/unicode_space.h"
#include "platform/platform_names.h"
#include "update/decode_base64.h"
#include "update/ed25519_verify.h"

namespace hx {

namespace {

using nlohmann::json;

struct Envelope {
  std::uint64_t schema = 0;
  std::string payload;
  std::string signature;
};

bool readUnsigned(const json& value, std::uint64_t& out) {
  // The JSON library keeps a parsed whole number without a minus sign as unsigned; -1 and 2.0 are
  // of other kinds and are refused, not converted.
  if (!value.is_number_unsigned())
    return false;
  out = value.get<std::uint64_t>();
  return true;
}

// An object with the three members (others ignored) or an array of the three values in order.
Result<Envelope> readEnvelope(const json& value) {
  const bool array = value.is_array() && value.size() == 3;
  if (!value.is_object() && !array)
    return failure("expected an object with schema, payload and signature");
  // Gives a pointer into value, or null when an object lacks the name. An array is known to hold
  // three values by now, so indexes 0 to 2 exist.
  const auto member = [&](std::size_t index, const char* name) -> const json* {
    if (array)
      return &value[index];
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
  };
  const json* schema = member(0, "schema");
  const json* payload = member(1, "payload");
  const json* signature = member(2, "signature");
  Envelope envelope;
  // Only the range is judged here: schema 7 passes and is later refused as an unsupported format,
  // while 256 already makes the envelope unreadable.
  if (schema == nullptr || !readUnsigned(*schema, envelope.schema) || envelope.schema > 255)
    return failure("schema must be a whole number from 0 to 255");
  if (payload == nullptr || !payload->is_string())
    return failure("payload must be text");
  if (signature == nullptr || !signature->is_string())
    return failure("signature must be text");
  envelope.payload = payload->get<std::string>();
  envelope.signature = signature->get<std::string>();
  return envelope;
}

struct Offered {
  std::optional<std::string> version;
  std::uint64_t build = 0;
  std::string url;
  std::optional<std::string> sha256;
};

Result<Offered> readManifest(std::string_view bytes) {
  auto value = parseJsonText(bytes);
  if (!value)
    return failure(value.error().description);
  if (!value->is_object())
    return failure("expected an object");
  const auto record = value->find(std::string(platform::updateManifestMember()));
  if (record == value->end() || !record->is_object())
    return failure("no " + std::string(platform::updateManifestMember()) + " build");
  Offered offered;
  // A member that is absent or null leaves out empty and counts as success; only a value of
  // another type fails.
  const auto optionalText = [&](const char* name, std::optional<std::string>& out) -> bool {
    const auto found = record->find(name);
    if (found == record->end() || found->is_null())
      return true;
    if (!found->is_string())
      return false;
    out = found->get<std::string>();
    return true;
  };
  if (!optionalText("version", offered.version))
    return failure("version must be text or null");
  if (!optionalText("sha256", offered.sha256))
    return failure("sha256 must be text or null");
  const auto build = record->find("build");
  if (build == record->end() || !readUnsigned(*build, offered.build))
    return failure("build must be a whole number that is not negative");
  const auto url = record->find("url");
  if (url == record->end() || !url->is_string())
    return failure("url must be text");
  offered.url = url->get<std::string>();
  return offered;
}

// 64 hex digits, lower-cased; nothing otherwise.
std::optional<std::string> checksumOf(const std::optional<std::string>& sha256) {
  std::string digits = sha256.value_or("");
  if (digits.size() != 64)
    return std::nullopt;
  // The checksum is later compared as text with lowerHex output, so a published "AB" has to become
  // "ab" to match.
  for (char& c : digits) {
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return std::nullopt;
  }
  return digits;
}

}  // namespace

std::uint64_t ownBuildId() {
  std::uint64_t build = 0;
  const std::string_view text = settings::kBuildId;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), build);
  // from_chars stops at the first character that is no digit, so "120x" leaves end short of the
  // text's end and gives 0 instead of 120.
  return error == std::errc() && end == text.data() + text.size() ? build : 0;
}

Result<UpdateOffer> checkUpdateEnvelope(std::string_view envelopeText, std::string_view publicKeyHex,
                                        std::uint64_t ownBuild) {
  auto parsed = parseJsonText(envelopeText);
  if (!parsed)
    return failure("the update envelope was unreadable: " + parsed.error().description);
  auto envelope = readEnvelope(*parsed);
  if (!envelope)
    return failure("the update envelope was unreadable: " + envelope.error());
  if (envelope->schema != 2)
    return failure("unsupported update-envelope format");
  const auto payload = decodeBase64(envelope->payload);
  if (!payload)
    return failure("the signed update payload is malformed; refusing to run it");
  const auto signature = decodeBase64(trimUnicodeWhiteSpace(envelope->signature));
  if (!signature)
    return failure("the update signature is malformed; refusing to run it");
  if (signature->size() != 64)
    return failure("the update signature is the wrong length; refusing to run it");
  const auto key = publicKeyFromHex(publicKeyHex);
  if (!key)
    return failure("bad built-in signing key");
  if (payload->size() > kEd25519MessageLimit)
    return failure("the signed update payload is too large; refusing to run it");
  // The signature covers the decoded payload alone, not the schema or the envelope around it.
  if (!ed25519Verify(*key, *signature, *payload))
    return failure("this update was not signed by Halvex; refusing to run it");

  const std::string_view manifestText(reinterpret_cast<const char*>(payload->data()), payload->size());
  auto offered = readManifest(manifestText);
  if (!offered)
    return failure("the update manifest was unreadable: " + offered.error());
  // An equal build is refused as well: with own build 120, offers of 119 and 120 stop here and 121
  // goes on.
  if (offered->build <= ownBuild)
    return failure("refusing update " + offered->version.value_or("unknown") + " build " +
                   std::to_string(offered->build) + ": this PC already has build " +
                   std::to_string(ownBuild) + " or newer");
  // A missing checksum gets through readManifest and is refused only here, so an offer that is
  // also too old is reported as old.
  auto checksum = checksumOf(offered->sha256);
  if (!checksum)
    return failure("the manifest has no checksum for the " + std::string(platform::platformName()) +
                   " build; refusing to run it");
  return UpdateOffer{offered->build, std::move(offered->url), std::move(*checksum)};
}

}  // namespace hx
