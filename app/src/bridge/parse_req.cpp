#include <array>
#include <functional>

#include "bridge/req.h"
#include "common/json_nesting.h"

namespace hx {
namespace {

using nlohmann::json;

// A member that is missing or of another JSON type is described by its name and the type found, never by
// its value, which may be a password.
const json& member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end())
    throw std::invalid_argument(std::string("member '") + key + "' is missing");
  return *found;
}

[[noreturn]] void wrongType(const char* key, const char* wanted, const json& value) {
  throw std::invalid_argument(std::string("member '") + key + "' must be " + wanted + ", but is " +
                              value.type_name());
}

std::string text(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_string())
    wrongType(key, "a string", value);
  return value.get<std::string>();
}

bool flag(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_boolean())
    wrongType(key, "a boolean", value);
  return value.get<bool>();
}

// nlohmann converts any number to an integer type without complaint, so the exact type is checked here:
// a negative number, a fraction or a value beyond 64 bits is not an unsigned 64-bit integer.
std::uint64_t unsignedInteger(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_number_unsigned())
    wrongType(key, "an unsigned 64-bit integer", value);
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
         return req::Fleet{text(o, "op"), member(o, "body")};
       }},
      {"endMaydayNow", [](const json&) -> Req { return req::EndMaydayNow{}; }},
      {"maydayHistory", [](const json&) -> Req { return req::MaydayHistory{}; }},
      {"clearMaydayHistory", [](const json&) -> Req { return req::ClearMaydayHistory{}; }},
  }};
  return table;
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
  } catch (const JsonTooDeep& error) {
    // A fleet body is both copied into its request and written out again.
    return failure(std::string("request is ") + error.what());
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}

std::string_view commandName(const Req& request) {
  return entries()[request.index()].command;
}

}  // namespace hx
