#include <array>
#include <functional>

#include "bridge/req.h"

namespace hx {
namespace {

using nlohmann::json;

std::string text(const json& object, const char* key) {
  return object.at(key).get<std::string>();
}

bool flag(const json& object, const char* key) {
  return object.at(key).get<bool>();
}

// nlohmann converts any number to an integer type without complaint, so the exact type is checked here:
// a negative number, a fraction or a value beyond 64 bits is not an unsigned 64-bit integer.
std::uint64_t unsignedInteger(const json& object, const char* key) {
  const json& value = object.at(key);
  if (!value.is_number_unsigned()) {
    throw std::invalid_argument(
        std::string("member '") + key + "' must be an unsigned 64-bit integer, but is " +
        (value.is_number() ? std::string(value.dump()) : std::string(value.type_name())));
  }
  return value.get<std::uint64_t>();
}

struct Entry {
  std::string_view command;
  std::function<Req(const json&)> build;
};

// Kept in the variant's declaration order, so an entry's index is its variant's index.
const std::array<Entry, std::variant_size_v<Req>>& entries() {
  static const std::array<Entry, std::variant_size_v<Req>> table{{
      {"status", [](const json&) -> Req { return req::Status{}; }},
      {"signIn",
       [](const json& o) -> Req {
         return req::SignIn{text(o, "email"), text(o, "password"), text(o, "name")};
       }},
      {"signOut", [](const json&) -> Req { return req::SignOut{}; }},
      {"startAgent", [](const json&) -> Req { return req::StartAgent{}; }},
      {"stopAgent", [](const json&) -> Req { return req::StopAgent{}; }},
      {"startMayday", [](const json& o) -> Req { return req::StartMayday{text(o, "access")}; }},
      {"maydayStatus", [](const json&) -> Req { return req::MaydayStatus{}; }},
      {"respondMayday",
       [](const json& o) -> Req {
         return req::RespondMayday{text(o, "requestId"), text(o, "approvalNonce"), text(o, "stage"),
                                   flag(o, "allow"), unsignedInteger(o, "generation")};
       }},
      {"rotateMayday", [](const json&) -> Req { return req::RotateMayday{}; }},
      {"stopMayday", [](const json&) -> Req { return req::StopMayday{}; }},
      {"openMaydayScanner", [](const json&) -> Req { return req::OpenMaydayScanner{}; }},
      {"openHome", [](const json&) -> Req { return req::OpenHome{}; }},
      {"hosts", [](const json&) -> Req { return req::Hosts{}; }},
      {"removeHost", [](const json& o) -> Req { return req::RemoveHost{text(o, "deviceId")}; }},
      {"powerHost",
       [](const json& o) -> Req {
         return req::PowerHost{text(o, "deviceId"), text(o, "action")};
       }},
      {"openViewer",
       [](const json& o) -> Req {
         return req::OpenViewer{text(o, "deviceId"), text(o, "name")};
       }},
      {"setAutostart", [](const json& o) -> Req { return req::SetAutostart{flag(o, "on")}; }},
      {"fleet",
       [](const json& o) -> Req {
         return req::Fleet{text(o, "op"), o.at("body")};
       }},
      {"endMaydayNow", [](const json&) -> Req { return req::EndMaydayNow{}; }},
  }};
  return table;
}

// Copying a value and writing it out recurse once per level, and a fleet body is both copied into its
// request and written out again: text nested deeper than the page ever sends is refused while it is read.
constexpr int kMaxNesting = 512;

bool refuseDeepNesting(int depth, json::parse_event_t event, json&) {
  const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
  if (opens && depth >= kMaxNesting)
    throw std::invalid_argument("request is nested deeper than " + std::to_string(kMaxNesting) + " levels");
  return true;
}

}  // namespace

Result<Req> parseReq(std::string_view requestText) {
  try {
    const json object = json::parse(requestText, refuseDeepNesting);
    if (!object.is_object()) {
      return failure(std::string("request must be a JSON object, but is ") + object.type_name());
    }
    const std::string command = text(object, "cmd");
    for (const Entry& entry : entries()) {
      if (entry.command == command)
        return entry.build(object);
    }
    return failure("unknown command " + json(command).dump(-1, ' ', false, json::error_handler_t::replace));
  } catch (const json::parse_error& error) {
    // The reader's own description quotes the text it last read, which may be part of a password: say
    // where the text went wrong, never what it holds.
    return failure("invalid JSON at byte " + std::to_string(error.byte));
  } catch (const json::out_of_range&) {
    // A number beyond a double (1e400); the reader's description would quote it.
    return failure("a number in the JSON is out of range");
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}

std::string_view commandName(const Req& request) {
  return entries()[request.index()].command;
}

}  // namespace hx
