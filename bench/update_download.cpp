// Times the program's own update download: the signed envelope, then the installer streamed, hashed and
// staged, exactly as runSelfUpdate does it, but without starting the installer or ending. Prints the
// milliseconds it took. Used by scripts/bench-update against the development service.
#include <chrono>
#include <filesystem>
#include <iostream>

#include "update/self_update.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: halvex-bench-update STAGING_PARENT\n";
    return 2;
  }
  const std::filesystem::path parent = argv[1];
  bool handedOff = false;
  const hx::InstallerHandOff handOff{
      [&parent] { return std::optional<std::filesystem::path>(parent); },
      [&handedOff](const std::filesystem::path&, std::string_view) -> hx::Outcome {
        handedOff = true;
        return {};
      },
      [] {}};
  const auto start = std::chrono::steady_clock::now();
  const hx::Outcome outcome = hx::runSelfUpdate(handOff);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!handedOff) {
    std::cerr << "halvex-bench-update: " << (outcome ? "no installer" : outcome.error()) << '\n';
    return 1;
  }
  std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << '\n';
  return 0;
}
