#include "api_routes.h"

#include <algorithm>

#include "password_hash.h"
#include "peek_image.h"
#include "route_support.h"

namespace hx::devservice {

using nlohmann::json;

namespace {

// Holds only references, so each handler can keep a cheap copy through [*this]. The server, store,
// fault control and update trigger have to outlive every handler.
struct Api {
  httplib::Server& server;
  AccountStore& store;
  FaultControl& faults;
  UpdateTrigger& updateNow;

  void route(const std::string& method, const std::string& path, Handler handler) const {
    addRoute(server, faults, method, path, std::move(handler));
  }

  // The caller's machine with that id; answers 404 or 403 itself. The caller holds the store's lock.
  Machine* ownMachine(Account& account, const std::string& deviceId, httplib::Response& response) const {
    // The search covers all accounts, which is what lets an unknown id (404) be told from another
    // account's machine (403). The pointer returned is valid until the account's machine list
    // changes.
    auto [owner, machine] = findMachine(store, deviceId);
    if (machine == nullptr) {
      fail(response, 404, "no such machine");
      return nullptr;
    }
    // Comparing addresses works because both point into store.accounts, which stays unchanged
    // under the lock.
    if (owner != &account) {
      fail(response, 403, "that isn't one of your machines");
      return nullptr;
    }
    return machine;
  }

  // Runs an endpoint that needs a signed-in caller and an object body, under the store's lock.
  Handler withAccount(std::function<void(Account&, const json&, httplib::Response&)> body,
                      bool readsBody = true) const {
    // The sign-in comes before the body, so a caller with a bad token gets 401 even when the body
    // is malformed as well. Endpoints that pass false for readsBody receive an empty object.
    return [*this, body, readsBody](const httplib::Request& request, httplib::Response& response) {
      // Held until the endpoint has answered, which keeps the Account and Machine pointers valid.
      // std::mutex is not recursive, so an endpoint run from here must not lock the store again.
      std::lock_guard guard(store.lock);
      Account* account = signedInAccount(store, request, response);
      // signedInAccount() has already written the 401.
      if (account == nullptr)
        return;
      json payload = json::object();
      if (readsBody) {
        auto parsed = objectBody(request, response);
        if (!parsed)
          return;
        payload = std::move(*parsed);
      }
      body(*account, payload, response);
    };
  }

  void addAll() const {
    route("POST", "/api/login", [*this](const httplib::Request& request, httplib::Response& response) {
      auto body = objectBody(request, response);
      if (!body)
        return;
      // Taken only after the body has been read, since parsing needs nothing from the store.
      std::lock_guard guard(store.lock);
      Account* account = findAccount(store, textMember(*body, "email"));
      // The null check has to come first, as the password check reads the account. An unknown
      // email and a wrong password get the same answer.
      if (account == nullptr || !passwordMatches(textMember(*body, "password"), account->passwordHash))
        return fail(response, 401, "wrong email or password");
      const std::string token = randomHex(32);
      // Each login adds a token and leaves the earlier ones valid, so one account can be signed in
      // several times; "/reset" drops them all.
      store.tokens[token] = account->email;
      answer(response, 200, json{{"token", token}});
    });

    route("GET", "/api/machines",
          withAccount(
              [](Account& account, const json&, httplib::Response& response) {
                json list = json::array();
                for (const Machine& machine : account.machines)
                  list.push_back(machineRecord(machine));
                answer(response, 200, json{{"machines", list}});
              },
              false));

    route("POST", "/api/remove",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            const std::string deviceId = textMember(body, "deviceId");
            // Only the check is used, not the pointer, because the erase below moves the machines
            // behind the removed one.
            if (ownMachine(account, deviceId, response) == nullptr)
              return;
            std::erase_if(account.machines, [&](const Machine& m) { return m.deviceId == deviceId; });
            // The machine's watches go with it, so that none is left naming a device the account
            // no longer has. A later report from the removed machine's agent finds no machine and
            // gets 410.
            std::erase_if(account.watches, [&](const Watch& w) { return w.deviceId == deviceId; });
            answer(response, 200, json{{"ok", true}});
          }));

    route("POST", "/api/power",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            Machine* machine = ownMachine(account, textMember(body, "deviceId"), response);
            if (machine == nullptr)
              return;
            static const std::vector<std::string> actions = {"lock", "logout", "restart", "shutdown"};
            // Nothing in the store changes here: the endpoint only checks ownership, then the
            // action, then that the machine is online. An unknown action on an offline machine
            // therefore gets 400, not 409.
            if (std::ranges::find(actions, textMember(body, "action")) == actions.end())
              return fail(response, 400, "unknown power action");
            if (!isOnline(*machine))
              return fail(response, 409, "that machine is offline");
            answer(response, 200, json{{"ok", true}});
          }));

    route("POST", "/api/wake",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            Machine* machine = ownMachine(account, textMember(body, "deviceId"), response);
            if (machine == nullptr)
              return;
            // For a machine that has reported, isOnline() ignores seededOnline, so setting it
            // would do nothing; such a machine comes back only with its next report. The answer is
            // the same in both cases.
            if (!machine->lastReport)
              machine->seededOnline = true;
            answer(response, 200, json{{"ok", true}});
          }));

    route("POST", "/api/rename",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            Machine* machine = ownMachine(account, textMember(body, "deviceId"), response);
            if (machine == nullptr)
              return;
            const std::string name = textMember(body, "name");
            if (name.empty() || name.size() > 64)
              return fail(response, 400, "a name needs 1 to 64 characters");
            // Only the name changes; watches refer to the deviceId and stay attached. Enrolment
            // looks machines up by name, so enrolling under the old name afterwards creates a new
            // machine.
            machine->name = name;
            answer(response, 200, json{{"ok", true}});
          }));

    route("GET", "/api/fleet/stats",
          withAccount(
              [](Account& account, const json&, httplib::Response& response) {
                json results = json::array();
                for (const Machine& machine : account.machines) {
                  // A copy of the stats, so the two members added below do not end up in the
                  // store. An offline machine's record has only those two.
                  json record = isOnline(machine) ? machine.stats : json::object();
                  record["deviceId"] = machine.deviceId;
                  record["online"] = isOnline(machine);
                  results.push_back(std::move(record));
                }
                answer(response, 200, json{{"results", results}});
              },
              false));

    route("POST", "/api/fleet/search",
          withAccount([](Account& account, const json& body, httplib::Response& response) {
            std::string query = textMember(body, "q");
            if (query.empty())
              return fail(response, 400, "enter something to search for");
            const auto lower = [](std::string text) {
              // The parameter is unsigned char because tolower is undefined for negative values,
              // which a plain char can have for bytes outside ASCII.
              std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
              return text;
            };
            query = lower(query);
            constexpr std::size_t kMaxHits = 20;
            json results = json::array();
            for (const Machine& machine : account.machines) {
              json record{{"deviceId", machine.deviceId}, {"name", machine.name}};
              if (!isOnline(machine)) {
                // An offline machine still gets a record, so the client can tell "not searched"
                // from "nothing found".
                record["error"] = "offline";
                results.push_back(std::move(record));
                continue;
              }
              json hits = json::array();
              bool truncated = false;
              for (const std::string& file : machine.files) {
                if (lower(file).find(query) == std::string::npos)
                  continue;
                // Checked before adding, so truncated means that a further match exists: exactly
                // 20 matches give 20 hits and false, 21 give 20 hits and true.
                if (hits.size() == kMaxHits) {
                  truncated = true;
                  break;
                }
                hits.push_back(json{{"path", file}});
              }
              record["hits"] = hits;
              record["truncated"] = truncated;
              results.push_back(std::move(record));
            }
            answer(response, 200, json{{"results", results}});
          }));

    route("POST", "/api/fleet/peek",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            const auto ids = body.find("deviceIds");
            if (ids == body.end() || !ids->is_array())
              return fail(response, 400, "deviceIds must be a list");
            json results = json::array();
            for (const json& id : *ids) {
              // An id that is not a string is treated as an empty one. loadSeed() refuses empty
              // ids and enrolment generates its own, so it matches no machine and the record
              // carries an error.
              const std::string deviceId = id.is_string() ? id.get<std::string>() : "";
              json record{{"deviceId", deviceId}};
              auto [owner, machine] = findMachine(store, deviceId);
              // Problems are noted per machine, so one bad id does not spoil the other pictures,
              // and the results keep the order of the request. Unlike ownMachine(), this gives an
              // unknown id and another account's machine the same text.
              if (machine == nullptr || owner != &account)
                record["error"] = "not one of your machines";
              else if (!isOnline(*machine))
                record["error"] = "offline";
              else
                record["jpg"] = peekJpegBase64(deviceId);
              results.push_back(std::move(record));
            }
            answer(response, 200, json{{"results", results}});
          }));

    route("POST", "/api/fleet/throw",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            Machine* machine = ownMachine(account, textMember(body, "to"), response);
            if (machine == nullptr)
              return;
            if (!isOnline(*machine))
              return fail(response, 409, "that machine is offline");
            const std::string url = textMember(body, "url");
            // The link goes nowhere from here: the endpoint checks that the target is online and
            // that the link starts with one of the two schemes, then reports success.
            if (!url.starts_with("https://") && !url.starts_with("http://"))
              return fail(response, 400, "only http and https links can be opened");
            answer(response, 200, json{{"ok", true}});
          }));

    route("POST", "/api/fleet/send",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            Machine* from = ownMachine(account, textMember(body, "from"), response);
            if (from == nullptr)
              return;
            // Both pointers lead into the same machine list. They stay valid together because
            // nothing is added to or removed from that list before the answer; from and to may
            // even be the same machine.
            Machine* to = ownMachine(account, textMember(body, "to"), response);
            if (to == nullptr)
              return;
            if (!isOnline(*from) || !isOnline(*to))
              return fail(response, 409, "that machine is offline");
            const std::string path = textMember(body, "path");
            // The path has to equal a listed file exactly, including case, unlike in the search.
            if (std::ranges::find(from->files, path) == from->files.end())
              return fail(response, 404, "no such file on that machine");
            // Takes what follows the last separator of either kind: in "C:\docs\a.txt" that is at
            // index 7, so the name starts at 8 and is "a.txt". Without a separator find_last_of
            // gives npos, and npos + 1 wraps to 0, which keeps the whole path.
            const std::string name = path.substr(path.find_last_of("/\\") + 1);
            // From now on a search on the receiving machine finds the file. Sending it twice lists
            // it twice.
            to->files.push_back("/home/user/Downloads/" + name);
            answer(response, 200, json{{"name", name}});
          }));

    route("GET", "/api/watches",
          withAccount(
              [](Account& account, const json&, httplib::Response& response) {
                json list = json::array();
                for (const Watch& watch : account.watches)
                  list.push_back(json{{"id", watch.id},
                                      {"deviceId", watch.deviceId},
                                      {"kind", watch.kind},
                                      {"threshold", watch.threshold}});
                answer(response, 200, json{{"watches", list}});
              },
              false));

    route("POST", "/api/watches",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            // One endpoint both removes and adds: the mere presence of "remove" decides, and the
            // other members are then not looked at.
            if (body.contains("remove")) {
              const std::string id = textMember(body, "remove");
              // Only the caller's own watches are searched, so the id of another account's watch
              // gets 404 too.
              if (std::erase_if(account.watches, [&](const Watch& w) { return w.id == id; }) == 0)
                return fail(response, 404, "no such alert");
              return answer(response, 200, json{{"ok", true}});
            }
            Machine* machine = ownMachine(account, textMember(body, "deviceId"), response);
            if (machine == nullptr)
              return;
            static const std::vector<std::string> kinds = {"online", "offline", "idle", "disk"};
            const std::string kind = textMember(body, "kind");
            if (std::ranges::find(kinds, kind) == kinds.end())
              return fail(response, 400, "unknown alert kind");
            // The threshold is kept as whatever JSON value the client sent, without a check
            // against the kind; a missing one is stored as null.
            Watch watch{"w-" + randomHex(6), machine->deviceId, kind, body.value("threshold", json(nullptr))};
            // Stored as a copy, since the answer below still needs watch.id.
            account.watches.push_back(watch);
            answer(response, 200, json{{"ok", true}, {"id", watch.id}});
          }));

    route("POST", "/api/disconnect",
          withAccount([*this](Account& account, const json& body, httplib::Response& response) {
            Machine* machine = ownMachine(account, textMember(body, "deviceId"), response);
            if (machine == nullptr)
              return;
            // Read before it is cleared, so the answer says how many sessions ended. A second call
            // gives 0, because only loading the seed sets viewers to anything else.
            const int count = machine->viewers;
            machine->viewers = 0;
            answer(response, 200, json{{"count", count}});
          }));

    route("POST", "/api/agent/enroll", [*this](const httplib::Request& request, httplib::Response& response) {
      auto body = objectBody(request, response);
      if (!body)
        return;
      std::lock_guard guard(store.lock);
      Account* account = findAccount(store, textMember(*body, "email"));
      if (account == nullptr || !passwordMatches(textMember(*body, "password"), account->passwordHash))
        return fail(response, 401, "wrong email or password");
      std::string name = textMember(*body, "name");
      if (name.empty())
        name = "This PC";
      // Enrolling again under the same name returns the existing deviceId instead of adding a
      // machine, so repeated runs of an agent keep one entry. Names are compared within this
      // account only.
      auto same = std::ranges::find_if(account->machines, [&](const Machine& m) { return m.name == name; });
      if (same == account->machines.end()) {
        // Starts without a report and with seededOnline false, so it is listed as offline until
        // its agent's first report or a wake.
        Machine machine;
        machine.deviceId = "dev-" + randomHex(8);
        machine.name = name;
        machine.version = "0.14.7";
        machine.lastVersion = machine.version;
        account->machines.push_back(std::move(machine));
        // push_back may have moved the whole list, which makes the earlier iterator invalid, so it
        // is fetched again.
        same = std::prev(account->machines.end());
      }
      answer(response, 200, json{{"deviceId", same->deviceId}, {"name", same->name}});
    });

    route("POST", "/api/agent/report", [*this](const httplib::Request& request, httplib::Response& response) {
      auto body = objectBody(request, response);
      if (!body)
        return;
      std::lock_guard guard(store.lock);
      // The id may belong to any account. When a machine has been removed, its id is no longer
      // found, and 410 tells the agent so.
      auto [owner, machine] = findMachine(store, textMember(*body, "deviceId"));
      if (machine == nullptr)
        return fail(response, 410, "removed");
      // From the first report on, isOnline() goes by this time alone, so the agent has to report
      // again within kReportWindow to stay online.
      machine->lastReport = std::chrono::steady_clock::now();
      json reply{{"ok", true}};
      // Asked only once the machine is known, so a report that ends in 410 never reaches the
      // trigger. The member is left out, not set to false, when there is nothing to update.
      if (updateNow.take())
        reply["updateNow"] = true;
      answer(response, 200, reply);
    });
  }
};

}  // namespace

// The caller holds the store's lock and uses the pointer only under it. On null the 401 is already
// written, so the caller just returns.
Account* signedInAccount(AccountStore& store, const httplib::Request& request, httplib::Response& response) {
  const std::string token = bearerToken(request);
  // An empty token is refused without a lookup.
  Account* account = token.empty() ? nullptr : accountForToken(store, token);
  if (account == nullptr)
    fail(response, 401, "sign in again");
  return account;
}

void addApiRoutes(httplib::Server& server, AccountStore& store, FaultControl& faults,
                  UpdateTrigger& updateNow) {
  // The handlers keep copies of this small object of references, so it may go now.
  Api{server, store, faults, updateNow}.addAll();
}

// These endpoints skip addRoute(), and with it the fault control passed there. The seed is taken
// by value and kept in the reset handler, so each reset starts from the same data.
void addControlRoutes(httplib::Server& server, AccountStore& store, FaultControl& faults, json seed) {
  // Tests that share one running service (the Windows build's, under Wine) start each from the seed.
  server.Post("/reset", [&store, &faults, seed = std::move(seed)](const httplib::Request&,
                                                                  httplib::Response& response) {
    // Loaded into a separate store before the lock is taken, so a failing seed leaves the running
    // store as it was.
    AccountStore fresh;
    if (auto loaded = loadSeed(fresh, seed); !loaded)
      return fail(response, 500, loaded.error());
    {
      std::lock_guard guard(store.lock);
      // The members are moved one by one because a store with a mutex in it can't be assigned as a
      // whole. The swap and the clearing of tokens share one lock, so no request sees new accounts
      // with old tokens.
      store.accounts = std::move(fresh.accounts);
      store.tokens.clear();
    }
    // Outside the block above, so the store's lock is already free when the fault control is
    // called.
    faults.clearFaults();
    faults.clearRequests();
    answer(response, 200, json{{"ok", true}});
  });
  server.Post("/faults", [&faults](const httplib::Request& request, httplib::Response& response) {
    std::string problem;
    // With exceptions off, malformed JSON reaches parseFault() as a discarded value, and its
    // refusal becomes the 400 below.
    auto fault = parseFault(json::parse(request.body, nullptr, false), problem);
    if (!fault)
      return fail(response, 400, problem);
    faults.set(fault->first, fault->second);
    answer(response, 200, json{{"ok", true}});
  });
  server.Delete("/faults", [&faults](const httplib::Request&, httplib::Response& response) {
    faults.clearFaults();
    answer(response, 200, json{{"ok", true}});
  });
  server.Get("/requests", [&faults](const httplib::Request& request, httplib::Response& response) {
    answer(response, 200, json{{"requests", faults.requests(request.get_param_value("path"))}});
  });
  server.Delete("/requests", [&faults](const httplib::Request&, httplib::Response& response) {
    faults.clearRequests();
    answer(response, 200, json{{"ok", true}});
  });
  server.Post("/machine", [&store](const httplib::Request& request, httplib::Response& response) {
    const json body = json::parse(request.body, nullptr, false);
    // Each member is checked for presence before it is read, because operator[] on a const object
    // must not be used with a missing key.
    if (!body.is_object() || !body.contains("deviceId") || !body["deviceId"].is_string() ||
        !body.contains("online") || !body["online"].is_boolean())
      return fail(response, 400, "needs \"deviceId\" and \"online\"");
    std::lock_guard guard(store.lock);
    // A control call has no signed-in caller, so the machine may be on any account.
    auto [owner, machine] = findMachine(store, body["deviceId"].get<std::string>());
    if (machine == nullptr)
      return fail(response, 404, "no such machine");
    machine->seededOnline = body["online"].get<bool>();
    // Without this, a machine that has reported would ignore the new setting, as isOnline()
    // prefers the last report. The setting holds until the agent's next report takes over again.
    machine->lastReport.reset();
    answer(response, 200, json{{"ok", true}});
  });
}

}  // namespace hx::devservice
