// The development service as a child process of the test, and its control listener through httplib.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

#include "build_settings.h"
#include "dev_service.h"
#include "run_program.h"

namespace hx::testing_support {

namespace {

// Runs the script at most once per test process when it succeeds. If it throws, call_once leaves
// the flag unset, so the next fixture tries again and reports the failure itself.
void makeDevCaOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const ProgramRun run = runProgram(HX_MAKE_DEV_CA, {}, "");
    if (run.exitStatus != 0)
      throw std::runtime_error("make-dev-ca failed: " + run.err);
  });
}

// Has a flag of its own, so tests without a download area never need the update key.
void makeDevUpdateKeyOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const ProgramRun run = runProgram(HX_MAKE_DEV_UPDATE_KEY, {}, "");
    if (run.exitStatus != 0)
      throw std::runtime_error("make-dev-update-key failed: " + run.err);
  });
}

// Start-up is a certificate, a seed and two bound sockets: the bound is a safety net for a loaded machine.
constexpr std::chrono::seconds kReadyLimit{60};

// timedOut separates a service that is silent from one that has ended; the constructor words its
// exception by it.
struct ReadyLine {
  std::string text;
  bool timedOut = false;
};

// The first line the service prints, once both listeners are bound; it ends at EOF (the service gave up)
// or at the bound.
ReadyLine readReadyLine(int output) {
  // Fixed once for the whole line, so neither slow output nor interrupted waits can extend the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  ReadyLine line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{output, POLLIN, 0};
    // A negative timeout would make poll wait without end, so a deadline already passed counts as
    // a time-out without calling it.
    const int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      line.timedOut = true;
      return line;
    }
    char c = 0;
    // Reads one byte at a time to stop exactly at the newline. At EOF poll reports the pipe as
    // ready and read gives 0, which returns the text so far with timedOut false.
    if (ready < 0 || read(output, &c, 1) != 1 || c == '\n')
      return line;
    line.text += c;
  }
}

}  // namespace

std::string DevService::devUpdateKeyFile() {
  makeDevUpdateKeyOnce();
  return std::string(HX_DEV_UPDATE_KEY_DIR) + "/private.pem";
}

// Takes the first line without its newline; a file that cannot be read gives an empty string.
std::string DevService::devUpdatePublicKeyHex() {
  makeDevUpdateKeyOnce();
  std::ifstream file(std::string(HX_DEV_UPDATE_KEY_DIR) + "/public.hex");
  std::string hex;
  std::getline(file, hex);
  return hex;
}

std::string DevService::demoInstallerFile() {
  return HX_DEMO_INSTALLER;
}

DevService::DevService(int port, const std::string& seedFile, const std::string& certDir)
    : DevService(DevServiceOptions{.port = port, .seedFile = seedFile, .certDir = certDir}) {}

DevService::DevService(const DevServiceOptions& options) {
  makeDevCaOnce();
  const std::string caDir = options.certDir.empty() ? std::string(HX_DEV_CA_DIR) : options.certDir;
  const std::string listen = "127.0.0.1:" + std::to_string(options.port);
  std::vector<std::string> arguments{HX_DEV_SERVICE_BIN,
                                     "--listen",
                                     listen,
                                     "--cert",
                                     caDir + "/server.pem",
                                     "--key",
                                     caDir + "/server.key",
                                     "--seed",
                                     options.seedFile.empty() ? defaultSeedFile() : options.seedFile};
  if (!options.updateKeyFile.empty())
    arguments.insert(arguments.end(), {"--update-key", options.updateKeyFile});
  if (!options.downloadsDir.empty())
    arguments.insert(arguments.end(), {"--downloads", options.downloadsDir});
  // The pointers are taken only after the last insert, because growing the vector could move the
  // strings. The strings must then live until execv, which also needs the closing null.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the service. The copy that dup2 puts on standard
  // output does not inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    execv(HX_DEV_SERVICE_BIN, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output that the
    // child shares with the test.
    _exit(127);
  }
  // While the test held this end open, a service that died early would never produce EOF and the
  // read would last until the limit.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    throw std::runtime_error("fork failed");
  }
  const ReadyLine line = readReadyLine(out[0]);
  close(out[0]);
  std::smatch match;
  static const std::regex ready(R"(listening https=127\.0\.0\.1:(\d+) control=127\.0\.0\.1:(\d+))");
  if (!std::regex_search(line.text, match, ready)) {
    // The destructor does not run for a constructor that throws, so the child is ended and reaped
    // here. If it has already exited, the kill does nothing and waitpid collects it.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error(line.timedOut ? "halvex-dev-service printed no ready line on " + listen +
                                                 " within " + std::to_string(kReadyLimit.count()) + " s"
                                           : "halvex-dev-service ended before it listened on " + listen +
                                                 " (is the port taken? its own words are above)");
  }
  port_ = std::stoi(match[1]);
  controlPort_ = std::stoi(match[2]);
}

// Asks with SIGTERM, looks 200 times at 10 ms intervals, about two seconds, then kills. Returning
// only after waitpid has the child means its port is free for the next fixture.
DevService::~DevService() {
  // Also keeps -1 away from kill, which would take it as every process the user may signal.
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_)
      return;
    usleep(10'000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

nlohmann::json DevService::control(const std::string& method, const std::string& path,
                                   const nlohmann::json& body) const {
  httplib::Client client("127.0.0.1", controlPort_);
  // Setting up a generated installer of gigabytes hashes it before the answer.
  client.set_read_timeout(std::chrono::seconds(60));
  // The body is sent with POST only; GET and DELETE ignore it.
  httplib::Result result = method == "GET"      ? client.Get(path)
                           : method == "DELETE" ? client.Delete(path)
                                                : client.Post(path, body.dump(), "application/json");
  // No answer at all and a refusal both throw, the first with httplib's error and the second with
  // the service's own text.
  if (!result || result->status != 200)
    throw std::runtime_error("dev-service control " + method + " " + path +
                             " failed: " + (result ? result->body : httplib::to_string(result.error())));
  return nlohmann::json::parse(result->body);
}

std::string DevService::signIn(const std::string& email, const std::string& password) const {
  httplib::SSLClient client("localhost", port_);
  // The certificate is checked against the development CA alone, under the name localhost, so the
  // system's store need not know it.
  client.set_ca_cert_path(caFile().c_str());
  client.enable_server_certificate_verification(true);
  const nlohmann::json body{{"email", email}, {"password", password}};
  auto result = client.Post("/api/login", body.dump(), "application/json");
  // A refused sign-in and an unreachable service look the same to the caller: an empty token.
  if (!result || result->status != 200)
    return {};
  return nlohmann::json::parse(result->body).value("token", "");
}

}  // namespace hx::testing_support
