// Faults that tests inject per path (a status, a delay, a body that is not JSON, a dropped connection),
// and the log of every request received, which tests read back.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hx::devservice {

struct Fault {
  int status = 0;  // 0: the endpoint answers as usual unless another fault applies
  int delayMs = 0;
  bool notJson = false;
  bool drop = false;
  std::optional<std::string> body;  // replaces the answer's body when set
  std::string location;             // a Location header, for redirects
  int remaining = 1;                // how many of the next requests on the path it applies to
};

class FaultControl {
 public:
  void set(const std::string& path, Fault fault);
  void clearFaults();
  // The fault for this request, counting it as used.
  std::optional<Fault> take(const std::string& path);

  void record(const httplib::Request& request);
  nlohmann::json requests(const std::string& pathFilter) const;
  void clearRequests();

 private:
  mutable std::mutex lock_;
  std::map<std::string, Fault> faults_;
  std::vector<nlohmann::json> log_;
};

// Parses a control request's body into a fault; the failure names what is wrong.
std::optional<std::pair<std::string, Fault>> parseFault(const nlohmann::json& body, std::string& problem);

}  // namespace hx::devservice
