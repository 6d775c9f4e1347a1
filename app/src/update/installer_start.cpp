/*
 * Hashes the staged installer again, chunk by chunk, and passes it to the platform layer's start
 * only if the hex digest equals the given checksum. On a mismatch the file is removed, and a
 * removal that fails changes nothing about the refusal.
 */
#include "update/installer_start.h"

#include <array>
#include <fstream>

#include "platform/child_process.h"
#include "platform/folders.h"
#include "update/sha256_stream.h"

namespace hx {

namespace {

Result<std::string> fileDigestHex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return failure("the staged installer can't be read");
  Sha256Stream digest;
  if (!digest.usable())
    return failure("SHA-256 is not available");
  std::array<char, 65536> chunk;
  // The last read usually comes up short and sets the fail bit, so gcount() is what saves its
  // bytes: a 70,000-byte file gives 65,536, then 4,464.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
    digest.add(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  if (in.bad())
    return failure("the staged installer can't be read");
  return digest.finishHex();
}

}  // namespace

Outcome startUnchangedInstaller(const std::filesystem::path& installer, std::string_view checksum) {
  const auto digest = fileDigestHex(installer);
  if (!digest)
    return failure(digest.error());
  if (*digest != checksum) {
    std::error_code ignored;
    std::filesystem::remove(installer, ignored);
    return failure("the staged installer changed after it was verified — not running it");
  }
  return platform::startInstaller(platform::pathText(installer),
                                  {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"});
}

}  // namespace hx
