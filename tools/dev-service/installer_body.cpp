/*
 * Gives one read-at-offset interface over two sources, an open file or a repeated fill byte, told
 * apart by whether a descriptor is held. Copies of a body share the descriptor and keep no read
 * position, so several responses can read the same file at different offsets. The hash goes
 * through the same read, so it covers exactly the bytes that a full delivery sends.
 */
#include "installer_body.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hex_text.h"

namespace hx::devservice {

Result<InstallerBody> InstallerBody::file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return failure("can't open " + path.string() + ": " + std::strerror(errno));
  // Owns the descriptor from here on, so the failure return below closes it too.
  std::shared_ptr<const int> descriptor(new int(fd), [](const int* owned) {
    ::close(*owned);
    delete owned;
  });
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return failure(path.string() + " is not a regular file");
  // The size is fixed at this moment; bytes appended to the file later are not served.
  return InstallerBody(std::move(descriptor), 0, static_cast<std::uint64_t>(status.st_size));
}

InstallerBody InstallerBody::generated(unsigned char fill, std::uint64_t size) {
  return InstallerBody(nullptr, fill, size);
}

std::size_t InstallerBody::read(std::uint64_t offset, std::span<char> into) const {
  if (offset >= size_)
    return 0;
  // For a size of 100 and an offset of 90, a buffer of 64 gets 10 bytes. The check above keeps the
  // subtraction from wrapping around.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
  if (!descriptor_) {
    std::memset(into.data(), fill_, wanted);
    return wanted;
  }
  std::size_t done = 0;
  while (done < wanted) {
    // pread may return less than asked, hence the loop, and it leaves the shared file position
    // alone.
    const ssize_t got =
        pread(*descriptor_, into.data() + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Result<std::string> sha256Hex(const InstallerBody& body) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return failure("can't start SHA-256");
  std::vector<char> piece(1 << 20);
  for (std::uint64_t offset = 0; offset < body.size();) {
    const std::size_t got = body.read(offset, piece);
    // The offset is still below the size, so 0 means a read error or a file that has shrunk.
    // Without this check the loop would never end.
    if (got == 0)
      return failure("the installer could not be read to its end");
    EVP_DigestUpdate(context.get(), piece.data(), got);
    offset += got;
  }
  std::string digest(32, '\0');
  EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), nullptr);
  return updatesigner::lowerHex(digest);
}

}  // namespace hx::devservice
