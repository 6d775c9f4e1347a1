// Faults that tests inject per path (a status, a delay, a body that is not JSON, a dropped connection, an
// answer that never comes, a body that stalls, trickles, comes in bursts, nests deep, is padded out or has no
// length), and the log of every request received, which tests read back.
#pragma once

#include <httplib.h>

#include <cstdint>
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
  bool hang = false;                // no answer at all, until the client hangs up
  std::optional<std::string> body;  // replaces the answer's body when set
  std::string location;             // a Location header, for redirects
  std::string attachment;           // a Content-Disposition that offers the answer as this file to save
  int nestDepth = 0;                // the body: arrays nested this deep, in place of "@NESTED@" in `body`
  // How the answer's body (the endpoint's or the fault's) is sent:
  std::int64_t padTo = 0;           // trailing spaces up to this many bytes
  std::int64_t stallAfter = -1;     // the whole content-length, this many bytes, then nothing more
  std::int64_t bytesPerSecond = 0;  // at this rate
  std::int64_t burstBytes = 0;      // this many bytes at once, then as many again
  int burstEveryMs = 0;             // every this many milliseconds
  bool noLength = false;            // chunked, without a content-length
  int remaining = 1;                // how many of the next requests on the path it applies to

  bool shapesDelivery() const {
    return padTo > 0 || stallAfter >= 0 || bytesPerSecond > 0 || burstBytes > 0 || noLength;
  }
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
