// The download area's state: the update key and installer folder the service started with, and what a test
// has set through the control listener in their place (a manifest, a raw envelope, a generated installer,
// how the installer is sent).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "installer_body.h"
#include "installer_delivery.h"
#include "signing_key.h"

namespace hx::devservice {

inline constexpr const char* kOfferedInstaller = "Halvex-Setup-0.15.0.run";

struct UpdateAnswer {
  int status = 200;
  std::string body;  // the envelope's text, or why there is none
};

struct Installer {
  InstallerBody body;
  Delivery delivery;
};

class UpdateArea {
 public:
  // Without a key no envelope is signed; without a folder only generated installers are served.
  UpdateArea(std::optional<updatesigner::SigningKey> key, std::filesystem::path downloads);

  // A control request's body: {"manifest", "envelope", "installer": {"name", "mode", "length", "bytes",
  // "fill", "size"}}. Replaces whatever was set before.
  Outcome configure(const nlohmann::json& request);
  void reset();

  // The envelope for /downloads/latest-envelope.json, signed now.
  UpdateAnswer envelope() const;
  // The installer for /downloads/<name>; nothing when there is none.
  std::optional<Installer> installer(const std::string& name) const;

 private:
  struct Generated {
    unsigned char fill = 0;
    std::uint64_t size = 0;
    std::string sha256;
  };
  struct Settings {
    std::optional<std::string> manifest;
    std::optional<std::string> envelope;
    std::string installerName = kOfferedInstaller;
    Delivery delivery;
    std::optional<Generated> generated;
  };

  Result<std::string> generatedSha256(unsigned char fill, std::uint64_t size);
  Result<InstallerBody> bodyOf(const Settings& settings, const std::string& name) const;
  Result<std::string> currentManifest(const Settings& settings) const;
  Settings current() const;

  const std::optional<updatesigner::SigningKey> key_;
  const std::filesystem::path downloads_;
  mutable std::mutex lock_;
  Settings settings_;
  // A generated body of a gigabyte takes seconds to hash, so each is hashed once.
  std::map<std::pair<unsigned char, std::uint64_t>, std::string> generatedHashes_;
};

}  // namespace hx::devservice
