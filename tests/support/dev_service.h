// A running halvex-dev-service for one test: started on construction with the test seed, stopped on
// destruction. Its control listener injects faults and reads back what the service received.
#pragma once

#include <sys/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace hx::testing_support {

// The accounts of tests/support/dev_service_seed.json.
inline constexpr const char* kAliceEmail = "alice@example.test";
inline constexpr const char* kAlicePassword = "alice-secret";
inline constexpr const char* kAliceOnline =
    "alice-desk";  // online, 2 viewers, files report.pdf and notes.txt
inline constexpr const char* kAliceOffline = "alice-attic";  // offline
inline constexpr const char* kBobEmail = "bob@example.test";
inline constexpr const char* kBobPassword = "bob-secret";
inline constexpr const char* kBobMachine = "bob-box";

// The port of the origin built into the program (https://localhost:47443 in development builds), so the
// program under test reaches this service. Tests that use it carry the CTest resource lock
// "dev-service-port".
int builtInOriginPort();

// Every member has a default initializer, so that designated initializers may name any of them alone.
struct DevServiceOptions {
  int port = builtInOriginPort();  // 0: any free port
  std::string seedFile{};          // empty: the test seed
  std::string certDir{};           // holds server.pem and server.key; empty: the development CA's folder
  // The download area: the private key that signs its envelopes (DevService::devUpdateKeyFile() is the one
  // development builds trust) and the folder of installers it serves. Empty: no envelope, no files.
  std::string updateKeyFile{};
  std::string downloadsDir{};
};

class DevService {
 public:
  // Starts the service on 127.0.0.1:port (0: any free port); makes the development CA first if needed.
  // certDir holds server.pem and server.key (default: the development CA's folder). Throws
  // std::runtime_error when it does not come up.
  explicit DevService(int port = builtInOriginPort(), const std::string& seedFile = defaultSeedFile(),
                      const std::string& certDir = "");
  explicit DevService(const DevServiceOptions& options);
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // https://localhost:<port>
  pid_t processId() const { return pid_; }
  static std::string defaultSeedFile();
  static std::string caFile();
  // The development update key pair (scripts/make-dev-update-key, made first if needed): the private PEM
  // for updateKeyFile, and the public key's 64 hex digits, which development builds compile in.
  static std::string devUpdateKeyFile();
  static std::string devUpdatePublicKeyHex();
  // tools/dev-service/demo-installer.sh, which notes its arguments in $HX_DEMO_INSTALLER_LOG; copied into
  // downloadsDir as Halvex-Setup-0.15.0.run it is the update on offer.
  static std::string demoInstallerFile();

  // POST /faults: {"path", "status", "delayMs", "notJson", "drop", "hang", "body", "location", "attachment",
  // "nestDepth", "padTo", "stallAfter", "bytesPerSecond", "noLength", "count"} (see halvex-dev-service
  // --help).
  void setFault(const nlohmann::json& fault);
  void setOnline(const std::string& deviceId, bool online);
  // What the service received, oldest first; only one path when one is given.
  nlohmann::json requests(const std::string& path = "") const;
  void clearRequests();
  // The viewer page's ticket checks: [{"target", "valid", "renewedByPage"}], oldest first.
  nlohmann::json viewerChecks() const;

  // POST /update: {"manifest", "envelope", "installer": {"name", "mode", "length", "bytes", "fill", "size"}}
  // in place of the download area's defaults (see halvex-dev-service --help). Throws when it is refused.
  void setUpdate(const nlohmann::json& update);
  void clearUpdate();
  // The next agent report's answer carries "updateNow": true, which hx-agent run turns into HX_UPDATE_NOW.
  void updateNow();

  // Signs in with the service's login endpoint and returns the token (empty on failure).
  std::string signIn(const std::string& email, const std::string& password) const;

 private:
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body) const;

  pid_t pid_ = -1;
  int port_ = 0;
  int controlPort_ = 0;
};

}  // namespace hx::testing_support
