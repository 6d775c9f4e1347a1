// A bridge request from the page, parsed strictly: every field required, exact JSON types.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace hx {

namespace req {
struct Status {};
struct SignIn {
  std::string email;
  std::string password;  // a secret: never logged, never echoed in a message
  std::string name;
};
struct SignOut {};
struct StartAgent {};
struct StopAgent {};
struct StartMayday {
  std::string access;
};
struct MaydayStatus {};
struct RespondMayday {
  std::string requestId;
  std::string approvalNonce;
  std::string stage;
  bool allow = false;
  std::uint64_t generation = 0;
};
struct RotateMayday {};
struct StopMayday {};
struct OpenMaydayScanner {};
struct OpenHome {};
struct Hosts {};
struct RemoveHost {
  std::string deviceId;
};
struct PowerHost {
  std::string deviceId;
  std::string action;
};
struct OpenViewer {
  std::string deviceId;
  std::string name;
};
struct SetAutostart {
  bool on = false;
};
struct Fleet {
  std::string op;
  nlohmann::json body;
};
// Ends a support process whose revocation a close or quit has waited for too long.
struct EndMaydayNow {};
// The local history of Quick Support, and clearing it.
struct MaydayHistory {};
struct ClearMaydayHistory {};
}  // namespace req

using Req = std::variant<req::Status, req::SignIn, req::SignOut, req::StartAgent, req::StopAgent,
                         req::StartMayday, req::MaydayStatus, req::RespondMayday, req::RotateMayday,
                         req::StopMayday, req::OpenMaydayScanner, req::OpenHome, req::Hosts, req::RemoveHost,
                         req::PowerHost, req::OpenViewer, req::SetAutostart, req::Fleet, req::EndMaydayNow,
                         req::MaydayHistory, req::ClearMaydayHistory>;

// Parses one request text. The failure is the JSON reader's description of what is wrong,
// without the "bad request: " prefix that the workers add.
Result<Req> parseReq(std::string_view text);

// The "cmd" text that selects each variant.
std::string_view commandName(const Req& request);

}  // namespace hx
