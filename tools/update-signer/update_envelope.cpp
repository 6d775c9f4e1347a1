#include "update_envelope.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace hx::updatesigner {

std::string base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock writes whole blocks with padding and no line breaks, plus a terminating NUL that the
  // string's own terminator takes.
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

Result<std::string> signedEnvelope(const SigningKey& key, std::string_view manifest) {
  const auto signature = key.sign(manifest);
  if (!signature)
    return failure(signature.error());
  const nlohmann::json envelope{
      {"schema", 2}, {"payload", base64(manifest)}, {"signature", base64(*signature)}};
  return envelope.dump();
}

}  // namespace hx::updatesigner
