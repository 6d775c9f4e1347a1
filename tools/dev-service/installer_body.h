// The bytes of an installer in the download area: a file's, or copies of one byte made on the fly, so that
// a body of gigabytes costs no memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/result.h"

namespace hx::devservice {

class InstallerBody {
 public:
  // Opens the file now; it stays open while a copy of the body exists.
  static Result<InstallerBody> file(const std::filesystem::path& path);
  static InstallerBody generated(unsigned char fill, std::uint64_t size);

  std::uint64_t size() const { return size_; }
  // Copies the bytes from offset into the buffer; how many: fewer only at the end, 0 also on a read error.
  std::size_t read(std::uint64_t offset, std::span<char> into) const;

 private:
  InstallerBody(std::shared_ptr<const int> descriptor, unsigned char fill, std::uint64_t size)
      : descriptor_(std::move(descriptor)), fill_(fill), size_(size) {}

  std::shared_ptr<const int> descriptor_;  // none for a generated body
  unsigned char fill_ = 0;
  std::uint64_t size_ = 0;
};

// SHA-256 of the whole body in 64 lower-case hex digits, read piece by piece.
Result<std::string> sha256Hex(const InstallerBody& body);

}  // namespace hx::devservice
