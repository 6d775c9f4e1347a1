// halvex-dev-service: a stand-in for the remote-access service, for tests and the demo. HTTPS on a
// loopback address only, an in-memory account store seeded from a JSON file, and a loopback control
// listener through which tests inject faults and read back what was received.
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "account_store.h"
#include "answer_delivery.h"
#include "api_routes.h"
#include "fault_control.h"
#include "mayday_relay.h"
#include "mayday_routes.h"
#include "password_hash.h"
#include "update_area.h"
#include "update_routes.h"
#include "update_trigger.h"
#include "viewer_routes.h"
#include "viewer_tickets.h"

namespace {

using namespace hx::devservice;

// Printed as it stands by --help, while usageError only points to it. The default addresses in it
// repeat the initial values of listen and control in main, so a change to one needs the other.
constexpr const char* kUsage = R"(usage: halvex-dev-service --cert FILE --key FILE --seed FILE [options]
       halvex-dev-service --hash-password < password

Serves the Halvex service API over HTTPS on a loopback address, for tests and the demo.

  --listen ADDR:PORT   HTTPS address (default 127.0.0.1:47443); loopback only; port 0 picks a free one
  --control ADDR:PORT  plain-HTTP control address for tests (default 127.0.0.1:0); loopback only
  --cert FILE          server certificate chain (PEM), e.g. build/dev-ca/server.pem from scripts/make-dev-ca
  --key FILE           its private key (PEM)
  --seed FILE          accounts and machines (JSON), see tools/dev-service/demo-seed.json:
                         {"accounts": [{"email", "passwordHash", "machines": [{"deviceId", "name", "online",
                         "version", "lastVersion", "inUse", "updateAvailable", "latestVersion",
                         "latestNotes", "stats", "files", "viewers"}]}]}
  --update-key FILE    Ed25519 private key (PEM PKCS#8) that signs the update envelope, e.g.
                       build/dev-update-key/private.pem from scripts/make-dev-update-key
  --downloads DIR      folder of installers served under /downloads/, e.g. one holding
                       tools/dev-service/demo-installer.sh as Halvex-Setup-0.15.0.run
  --hash-password      read a password on standard input, print its hash for a seed file, and exit
  --help               show this text

Quick Support relay (HTTPS, in memory; see README.md):
  POST /api/mayday/invite {"access"} -> {"agentSecret", "code", "expiresAt", "token"}; the agent's other
       calls carry "Authorization: Bearer <agentSecret>":
  POST /api/mayday/rotate           retire the invitation, open another (same answer as invite)
  POST /api/mayday/revoke           end it, and any request or session on it
  GET  /api/mayday/agent-events?after=N   {"events": [{"kind", "payload"}], "expired"}
  POST /api/mayday/decision {"allow", "approvalNonce", "requestId", "stage"}
  GET  /connect/qr                  the helper page (link: /connect/qr#v=1&t=<token>), which calls
  POST /api/mayday/helper/state|ask|withdraw|leave {"token", "control"}  as helper@halvex.test

Viewer (HTTPS; see README.md):
  POST /api/viewer-ticket {"deviceId"} with "Authorization: Bearer <token>": for one of the account's
       machines or a live Quick Support code -> {"deviceId", "refreshExpiresAt", "refreshId",
       "refreshToken", "ticket"}; 401 signed out, 404 another target, 400 no "deviceId"
  POST /api/viewer-session {"target", "ticket"} -> {"valid"}: whether that ticket was issued for the target
  GET  /viewer.html?target=T        the viewer page; reads hx_viewer_ticket and hx_viewer_refresh from
                                    its sessionStorage and shows only whether they arrived and are valid
  GET  /app/portal.html             where the viewer page's "End session" leads
  GET  /connect                     the "Scan code" page: paste a join link /connect/qr#v=1&t=<token>

Download area (HTTPS; 404 without --update-key and --downloads; see README.md):
  GET  /downloads/latest-envelope.json   {"payload", "schema": 2, "signature"}, signed when asked, of the
       manifest {"linux": {"build": 202701010000, "sha256", "url": "/downloads/Halvex-Setup-0.15.0.run",
       "version": "0.15.0"}} for that file of --downloads
  GET  /downloads/NAME              a file of --downloads, streamed
  POST /api/agent/report            answers "updateNow": true once after POST /update/now (control)

Once both listeners are up it prints one line:
  listening https=ADDR:PORT control=ADDR:PORT
and serves until SIGINT or SIGTERM, or until the process that started it has ended.

Control interface (JSON bodies):
  POST   /faults    {"path", "status", "delayMs", "notJson", "drop", "hang", "body", "location",
                    "attachment", "nestDepth", "padTo", "stallAfter", "bytesPerSecond", "noLength",
                    "count"}: for the next "count" (default 1) requests on the path: wait delayMs, then
                    drop the connection, never answer until the client hangs up (hang), or answer with
                    status/body/Location (attachment: offered as that file to save; notJson: an HTML
                    body; nestDepth: arrays nested that deep, in place of @NESTED@ in body) instead of
                    the endpoint. The body, the endpoint's or the
                    fault's, is padded with spaces to padTo bytes, stops after stallAfter bytes of its
                    content-length and waits, comes at bytesPerSecond, or comes chunked (noLength)
  DELETE /faults    clear every fault
  GET    /requests  {"requests": [{"method", "path", "headers", "body"}]}; ?path=P keeps one path;
                    the body members password, ticket, token and refreshToken are blanked out
  DELETE /requests  forget them
  POST   /reset     accounts, machines and tokens back to the seed; faults and requests cleared
  POST   /machine   {"deviceId", "online"}: set a machine's presence
  GET    /issued-secrets  {"secrets": [...]}: every sign-in token, viewer ticket and refresh token handed
                    out so far, for a test that checks none of them was left anywhere
  GET    /viewer-checks  {"checks": [{"target", "valid", "renewedByPage"}]}: what the viewer page found
                    when it checked its ticket, oldest first (never the ticket)
  POST   /update    {"manifest", "envelope", "installer": {"name", "mode", "length", "bytes", "fill", "size"}}
                    in place of the download area's defaults:
                    manifest   JSON, or a text signed as its exact bytes
                    envelope   a text served as the envelope, unsigned and unchecked
                    installer  which one ("name", default Halvex-Setup-0.15.0.run) and how it is sent:
                      size     a body of that many "fill" bytes (0 to 255, default 0) made on the fly,
                               whose SHA-256 the default manifest then carries
                      mode     normal | declaredLength (content-length "length", the real body) | noLength
                               (chunked) | endless (chunked "fill" bytes until the client hangs up) |
                               cutShort (the whole content-length, "bytes" of the body, then the
                               connection closes) | slow ("bytes" per second) | stall (the whole
                               content-length, "bytes" of the body, then nothing while the client waits)
                    Redirects and error statuses are faults on the /downloads/... paths ("status",
                    "location", "body").
  DELETE /update    back to the defaults
  POST   /update/now  the next agent report's answer carries "updateNow": true
)";

// The host is kept without the brackets of an IPv6 address, in the form the bind calls take;
// hostForPrinting puts them back. Port 0 asks for a free port.
struct Address {
  std::string host;
  int port = 0;
};

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:8080" gives "[::1]"
// and 8080, and the brackets then come off. The host is compared as text and never looked up, so
// "localhost" is refused, and so is a host without a port.
std::optional<Address> parseLoopbackAddress(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos)
    return std::nullopt;
  Address address{text.substr(0, colon), 0};
  if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  // Only loopback: this server hands out tokens to anyone who knows the seed.
  if (address.host != "127.0.0.1" && address.host != "::1")
    return std::nullopt;
  try {
    std::size_t used = 0;
    address.port = std::stoi(text.substr(colon + 1), &used);
    // stoi stops at the first character that is no digit, so the count of characters used has to
    // match the whole rest: "80x" uses 2 of 3 and is refused.
    if (used != text.size() - colon - 1 || address.port < 0 || address.port > 65535)
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return address;
}

// Binds without serving yet and returns the port in use, or a negative number on failure. Setting
// the socket options has to come before the bind, which creates the socket.
int bindTo(httplib::Server& server, const Address& address) {
  // cpp-httplib also sets SO_REUSEPORT, with which a second service binds the same port and the kernel
  // splits connections between the two: a token from one is then refused by the other. A port in use must
  // fail instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    // Lets a restarted service bind its port again while connections of the previous run still
    // linger in TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The two calls answer differently: this one returns the port that was picked, the other only
  // whether it worked, so there the requested number is returned.
  if (address.port == 0)
    return server.bind_to_any_port(address.host);
  return server.bind_to_port(address.host, address.port) ? address.port : -1;
}

std::string hostForPrinting(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Returns the exit status for main to pass on. 2 stands for a bad option or seed file; a key,
// certificate or port that can't be used ends with 1 instead.
int usageError(const std::string& problem) {
  std::cerr << "halvex-dev-service: " << problem << "\n(see --help)\n";
  return 2;
}

}  // namespace

// Checks the options, loads the key and the seed, blocks the signals, registers the routes, binds
// both ports and only then starts threads. The order matters: until the first thread runs, a
// failure can simply return, while afterwards the threads have to be stopped and joined.
int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:47443";
  std::string control = "127.0.0.1:0";
  std::string certFile, keyFile, seedFile, updateKeyFile, downloadsFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so that the loop doesn't
    // read it as an option. It is taken whatever it looks like, even when it begins with "--";
    // only the end of the arguments makes it fail.
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc)
        return false;
      into = argv[++i];
      return true;
    };
    // Acts as soon as it is reached, so the required options need not be there, but a mistake in
    // an earlier argument is reported first.
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--hash-password") {
      std::string password;
      // Reads one line and drops its newline, so the hash covers the password alone, whether it
      // was typed or piped in. Coming from standard input, the password doesn't show in the
      // process list.
      std::getline(std::cin, password);
      std::cout << hashPassword(password) << "\n";
      return 0;
    }
    bool ok = false;
    if (arg == "--listen")
      ok = value(listen);
    else if (arg == "--control")
      ok = value(control);
    else if (arg == "--cert")
      ok = value(certFile);
    else if (arg == "--key")
      ok = value(keyFile);
    else if (arg == "--seed")
      ok = value(seedFile);
    else if (arg == "--update-key")
      ok = value(updateKeyFile);
    else if (arg == "--downloads")
      ok = value(downloadsFolder);
    else
      return usageError("unknown option " + arg);
    if (!ok)
      return usageError(arg + " needs a value");
  }
  // An option given with an empty value counts as missing, the same as one left out.
  if (certFile.empty() || keyFile.empty() || seedFile.empty())
    return usageError("--cert, --key and --seed are required");
  // Both addresses are parsed before either is used, so a bad control address is reported before
  // any port is opened.
  const auto httpsAddress = parseLoopbackAddress(listen);
  const auto controlAddress = parseLoopbackAddress(control);
  if (!httpsAddress || !controlAddress)
    return usageError("addresses must be 127.0.0.1:PORT or [::1]:PORT");
  if (!downloadsFolder.empty() && !std::filesystem::is_directory(downloadsFolder))
    return usageError("--downloads must name a folder: " + downloadsFolder);
  // Stays empty without --update-key, and the service starts all the same; a key that was named
  // but can't be loaded ends the program instead.
  std::optional<hx::updatesigner::SigningKey> updateKey;
  if (!updateKeyFile.empty()) {
    auto loaded = hx::updatesigner::SigningKey::load(updateKeyFile);
    if (!loaded) {
      std::cerr << "halvex-dev-service: " << loaded.error() << "\n";
      return 1;
    }
    updateKey = std::move(*loaded);
  }

  AccountStore store;
  // Kept as JSON after loading, since the control routes need it again to bring the store back to
  // its first state.
  nlohmann::json seed;
  {
    std::ifstream in(seedFile);
    std::stringstream text;
    text << in.rdbuf();
    // Exceptions are off, so a text that isn't JSON gives a discarded value instead of a throw.
    // That lets the parse come before the check of the stream: a file that couldn't be opened is
    // reported as such before loadSeed gets to see the value.
    seed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in)
      return usageError("can't read the seed file " + seedFile);
    if (auto loaded = loadSeed(store, seed); !loaded)
      return usageError("bad seed file: " + loaded.error());
  }

  // Signals are taken by one thread with sigwait, so they are blocked before any other thread starts.
  // SIGHUP is the parent-death signal: a service whose test crashed would hold its port for every later
  // test. The kernel sends it when the thread that started this process ends, so it counts only once the
  // parent itself is gone.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // A new thread inherits the mask of the one that starts it, so this single call covers the
  // threads started below and those the servers start in turn. Blocked signals stay pending until
  // sigwait collects them.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Clients that hang up are part of the tests. A write to a closed connection then fails with an
  // error for that one request, where the signal's default would end the whole process.
  signal(SIGPIPE, SIG_IGN);
  // Noted before the death signal is requested, as the value to compare with later.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  // A process whose parent has ended is handed to another one, so getppid then gives a different
  // number. If only the starting thread of a living parent ended, the number is unchanged and the
  // signal is passed over.
  const auto parentGone = [parent] { return getppid() != parent; };

  // The constructor reads both files but has no way to return an error, so is_valid has to be
  // asked before the server is used.
  httplib::SSLServer api(certFile.c_str(), keyFile.c_str());
  if (!api.is_valid()) {
    std::cerr << "halvex-dev-service: can't load the certificate or key\n";
    return 1;
  }
  httplib::Server controlServer;
  // Both servers get the same faults object, which is how a fault posted to the control address
  // takes effect on the HTTPS side. The objects passed to the routes are locals of main and
  // outlive the serving, as both listening threads are joined before it returns.
  FaultControl faults;
  MaydayRelay maydayRelay;
  ViewerTickets viewerTickets;
  // The key is moved away here, so updateKey must not be used after this line.
  UpdateArea updateArea(std::move(updateKey), downloadsFolder);
  UpdateTrigger updateNow;
  addApiRoutes(api, store, faults, updateNow);
  addMaydayRoutes(api, maydayRelay, faults);
  addViewerRoutes(api, store, maydayRelay, viewerTickets, faults);
  addUpdateRoutes(api, updateArea, faults);
  // The account store is shared with the API as well, so what the control side changes in it is
  // what the API works on. The seed is passed by value and stays independent of the local one.
  addControlRoutes(controlServer, store, faults, seed);
  addViewerControlRoutes(controlServer, viewerTickets);
  addIssuedSecretsRoute(controlServer, store, viewerTickets);
  addUpdateControlRoutes(controlServer, updateArea, updateNow);

  // Binding is kept apart from listening so that the real port numbers, including those picked for
  // port 0, are known for the line printed below, and a port in use is found before any thread
  // exists.
  const int apiPort = bindTo(api, *httpsAddress);
  const int controlPort = bindTo(controlServer, *controlAddress);
  // When both fail, only the HTTPS address is named. The message shows the address as it was
  // given, not the negative result.
  if (apiPort < 0 || controlPort < 0) {
    std::cerr << "halvex-dev-service: can't listen on " << (apiPort < 0 ? listen : control) << "\n";
    return 1;
  }

  // is_running() is false before a server begins and again after it ends. These flags tell the two
  // apart; without them, a listener that failed at once would leave the wait below looping for
  // ever. They are atomic because the listening threads write them while this one reads.
  std::atomic<bool> apiEnded = false;
  std::atomic<bool> controlEnded = false;
  std::thread apiThread([&] {
    // Blocks for as long as the server runs, so the flag after it is set only when listening is
    // over, whether through stop() or by a failure.
    api.listen_after_bind();
    apiEnded = true;
  });
  std::thread controlThread([&] {
    controlServer.listen_after_bind();
    controlEnded = true;
  });
  // stop() does nothing to a server whose thread has not yet begun to listen, and that server would then
  // listen for ever: the stop may only come once both run (or one has already ended). A signal meanwhile
  // waits, blocked, for the stopper.
  while ((!api.is_running() && !apiEnded) || (!controlServer.is_running() && !controlEnded))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // SIGINT and SIGTERM end the loop at once. SIGHUP ends it only when the parent is gone; with the
  // parent still there, it waits for the next signal. A failing sigwait also leads to the stop, so
  // the loop can't spin on an error.
  std::thread stopper([&] {
    int received = 0;
    while (sigwait(&stopSignals, &received) == 0 && received == SIGHUP && !parentGone()) {
    }
    // Has to come before the two stops: handlers held in a wait see the flag at their next check
    // and return, which frees the server threads that stopping has to wait for.
    endEveryWait();
    api.stop();
    controlServer.stop();
  });
  // Both sockets already listen, so connections made from now on wait in the backlog.
  std::cout << "listening https=" << hostForPrinting(httpsAddress->host) << ":" << apiPort
            << " control=" << hostForPrinting(controlAddress->host) << ":" << controlPort << std::endl;

  // main stays here while the service runs. The joins return once the listeners have ended,
  // normally because stopper has stopped them.
  apiThread.join();
  controlThread.join();
  // If a listener ended on its own, wake the signal thread so the process can exit.
  kill(getpid(), SIGTERM);
  // The SIGTERM just sent is blocked in these threads, so it doesn't kill the process. It wakes
  // stopper if that still waits; if stopper has already returned, the signal merely stays pending
  // and main ends with 0.
  stopper.join();
  return 0;
}
