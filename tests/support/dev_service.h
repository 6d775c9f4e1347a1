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

class DevService {
 public:
  // Starts the service on 127.0.0.1:port (0: any free port); makes the development CA first if needed.
  // certDir holds server.pem and server.key (default: the development CA's folder). Throws
  // std::runtime_error when it does not come up.
  explicit DevService(int port = builtInOriginPort(), const std::string& seedFile = defaultSeedFile(),
                      const std::string& certDir = "");
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // https://localhost:<port>
  static std::string defaultSeedFile();
  static std::string caFile();

  // POST /faults: {"path", "status", "delayMs", "notJson", "drop", "body", "count"}.
  void setFault(const nlohmann::json& fault);
  void setOnline(const std::string& deviceId, bool online);
  // What the service received, oldest first; only one path when one is given.
  nlohmann::json requests(const std::string& path = "") const;
  void clearRequests();
  // The viewer page's ticket checks: [{"target", "valid", "renewedByPage"}], oldest first.
  nlohmann::json viewerChecks() const;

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
