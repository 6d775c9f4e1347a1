// The development service's download area, as the program's update sees it: the envelope signed with the
// development key, the installers streamed in every shape that tests ask for, faults on the download paths,
// and "update now" on the agent's report. It runs on free ports, so it needs no lock.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dev_service.h"
#include "run_program.h"
#include "scratch_home.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::DevService;
using testing_support::DevServiceOptions;
using testing_support::readWholeFile;
namespace fs = std::filesystem;

// Compares what the signed manifest claims with what an installer download delivers. The
// DownloadArea fixture fills a scratch folder with the demo installer and starts a service on it
// with the development key. There verifiedManifest fetches the envelope, checks its signature and
// returns the signed bytes, while download streams a body and records its framing, size, hash and
// duration. Tests change what is served through setUpdate, setFault and updateNow, then look at
// both sides again. Two tests outside the fixture cover a service without key or folder, and the
// demo installer run by itself.
constexpr const char* kEnvelopePath = "/downloads/latest-envelope.json";
// The version appears here, in the file name the fixture copies and in the manifest the first test
// expects, so all three have to change together.
constexpr const char* kInstallerPath = "/downloads/Halvex-Setup-0.15.0.run";

// Four characters decode to three bytes, and the padding is then cut off: "TQ==" fills a 3-byte
// buffer, has two '=' and ends as 1 byte. Text that is not valid base64 gives an empty string.
std::string decodeBase64(const std::string& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  const int size =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (size < 0)
    return {};
  // EVP_DecodeBlock counts the bytes that the padding stands for.
  const auto padding = static_cast<std::size_t>(
      std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '='));
  bytes.resize(static_cast<std::size_t>(size) - padding);
  return bytes;
}

// The key must be exactly 64 hex digits, two for each of its 32 bytes: i = 1 reads the digits at
// positions 2 and 3. Another length returns false, while a pair that does not start with a hex
// digit makes std::stoi throw.
bool ed25519Verifies(const std::string& publicHex, const std::string& message, const std::string& signature) {
  unsigned char raw[32];
  if (publicHex.size() != 64)
    return false;
  for (std::size_t i = 0; i < 32; ++i)
    raw[i] = static_cast<unsigned char>(std::stoi(publicHex.substr(2 * i, 2), nullptr, 16));
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, sizeof raw);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The chain stops at its first failure, so a null key or context is not used. Ed25519 takes no
  // separate digest, hence the null digest argument and the single call over the whole message
  // instead of update steps.
  const bool valid =
      key != nullptr && context != nullptr &&
      EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // Both free functions accept null, so this cleanup also serves the case where creating the key
  // or context failed.
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

// SHA-256 fed piece by piece, as a download arrives.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  // The object owns a raw context; a copy would free the same one twice.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const char* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
  // Finalises the context, so call it once and add nothing afterwards.
  std::string hex() {
    unsigned char digest[32];
    EVP_DigestFinal_ex(context_, digest, nullptr);
    std::string text;
    for (const unsigned char byte : digest) {
      // Two digits and the terminating zero. The format keeps a leading zero, so byte 7 becomes
      // "07" and the text always has 64 characters.
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      text += pair;
    }
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

std::string sha256Hex(const std::string& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha.hex();
}

// One download as the client saw it.
struct Download {
  bool completed = false;  // the body ended as its framing said
  int status = 0;
  httplib::Headers headers;
  std::uint64_t bytes = 0;
  // Stays true for an empty body, where there is nothing to compare.
  bool allBytesEqual = true;  // every byte the same as the first
  std::string sha256;
  std::chrono::milliseconds took{0};
};

// Each test gets its own folder and service, so an update setting, a fault or a log entry from one
// test does not reach the next.
class DownloadArea : public ::testing::Test {
 protected:
  DownloadArea() {
    // The folder is complete before the service starts on it, which is why the service is created
    // in the constructor's body and not in an initialiser.
    fs::create_directories(downloads());
    fs::copy_file(DevService::demoInstallerFile(), downloads() / "Halvex-Setup-0.15.0.run");
    service_.emplace(DevServiceOptions{
        .port = 0, .updateKeyFile = DevService::devUpdateKeyFile(), .downloadsDir = downloads()});
  }

  fs::path downloads() const { return home_.root() / "downloads"; }

  // A fresh connection for each request, so that one a test broke on purpose is not reused.
  std::unique_ptr<httplib::SSLClient> client() const {
    auto client = std::make_unique<httplib::SSLClient>("localhost", service_->port());
    client->set_ca_cert_path(DevService::caFile().c_str());
    client->enable_server_certificate_verification(true);
    // A server with no thread left accepts the connection but never answers.
    client->set_connection_timeout(std::chrono::seconds(10));
    // This limits one wait for data and not the whole transfer, so a long download may take more
    // than ten seconds as long as bytes keep arriving.
    client->set_read_timeout(std::chrono::seconds(10));
    return client;
  }

  // No complete response gives status 0 and an empty body. The body is held in memory, so large
  // installers go through download instead.
  std::pair<int, std::string> get(const std::string& path) const {
    auto result = client()->Get(path);
    return result ? std::pair{result->status, result->body} : std::pair{0, std::string()};
  }

  // The envelope's manifest bytes, once its signature has been checked with the development public key.
  std::string verifiedManifest() const {
    const auto [status, body] = get(kEnvelopePath);
    EXPECT_EQ(status, 200) << body;
    const json envelope = json::parse(body, nullptr, false);
    // The object test comes first because value() throws on other types, and a body that failed to
    // parse is not an object either.
    if (!envelope.is_object() || envelope.value("schema", 0) != 2 || !envelope["payload"].is_string() ||
        !envelope["signature"].is_string()) {
      // The ASSERT macros need a function that returns void, so the failure is recorded by hand
      // and an empty manifest returned.
      ADD_FAILURE() << "not an envelope: " << body;
      return {};
    }
    const std::string payload = decodeBase64(envelope["payload"]);
    const std::string signature = decodeBase64(envelope["signature"]);
    // The signature covers the decoded payload bytes and not their base64 text. A mismatch is
    // recorded, but the payload is still returned so that the test can go on.
    EXPECT_TRUE(ed25519Verifies(DevService::devUpdatePublicKeyHex(), payload, signature)) << payload;
    return payload;
  }

  // Reads the download, hanging up after `stopAfter` bytes.
  Download download(const std::string& path, std::uint64_t stopAfter = UINT64_MAX) const {
    Download seen;
    Sha256 sha;
    char first = 0;
    const auto started = std::chrono::steady_clock::now();
    auto result = client()->Get(
        path,
        [&](const httplib::Response& response) {
          // This handler runs when the headers arrive, so status and headers are kept even if the
          // body later breaks off.
          seen.status = response.status;
          seen.headers = response.headers;
          return true;
        },
        [&](const char* data, std::size_t size) {
          // The first byte is remembered across chunks, so a change of value between two chunks is
          // noticed as well as one inside a chunk.
          if (seen.bytes == 0 && size > 0)
            first = data[0];
          seen.allBytesEqual =
              seen.allBytesEqual && std::all_of(data, data + size, [&](char c) { return c == first; });
          sha.add(data, size);
          seen.bytes += size;
          // Returning false makes the client cancel, which leaves completed false. The chunk that
          // crosses the limit is counted in full, so bytes can end above stopAfter.
          return seen.bytes < stopAfter;
        });
    seen.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    seen.completed = static_cast<bool>(result);
    // Hashes whatever arrived, so a broken-off body has a hash too; completed tells whether the
    // transfer ended properly.
    seen.sha256 = sha.hex();
    return seen;
  }

  testing_support::ScratchHome home_{"dev-service-update"};
  std::optional<DevService> service_;
};

TEST_F(DownloadArea, OffersTheFoldersInstallerInAnEnvelopeSignedWithTheDevelopmentKey) {
  const std::string installer = readWholeFile(DevService::demoInstallerFile());
  const json manifest = json::parse(verifiedManifest());
  // The expected hash is computed from the source file by the test itself, so it does not depend
  // on the service's own figure.
  EXPECT_EQ(manifest, (json{{"linux",
                             {{"version", "0.15.0"},
                              {"build", 202701010000},
                              {"url", kInstallerPath},
                              {"sha256", sha256Hex(installer)}}}}));

  const auto [status, body] = get(kInstallerPath);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, installer);
  // Fetches the installer a second time to see its headers; with the get above, that makes the 2
  // logged requests expected below.
  const Download streamed = download(kInstallerPath);
  EXPECT_EQ(streamed.headers.find("Content-Length")->second, std::to_string(installer.size()));

  // Downloaded and run the way the program runs it, the demo installer notes its arguments.
  const fs::path staged = home_.root() / "Halvex-Setup-202701010000-1.run";
  // The temporary stream closes at the end of this statement. That matters because Linux refuses
  // to execute a file that is still open for writing.
  std::ofstream(staged, std::ios::binary) << body;
  // A file created through a stream has no execute permission, so it must be added before the run.
  fs::permissions(staged, fs::perms::owner_all);
  const fs::path log = home_.root() / "installer.log";
  const auto ran = testing_support::runProgram(
      "/usr/bin/env",
      {"HX_DEMO_INSTALLER_LOG=" + log.string(), staged, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"},
      "");
  EXPECT_EQ(ran.exitStatus, 0) << ran.err;
  EXPECT_EQ(readWholeFile(log), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");

  const json envelopeRequests = service_->requests(kEnvelopePath);
  ASSERT_EQ(envelopeRequests.size(), 1u);
  EXPECT_EQ(envelopeRequests[0]["method"], "GET");
  EXPECT_EQ(service_->requests(kInstallerPath).size(), 2u);
  EXPECT_EQ(get("/downloads/Halvex-Setup-0.14.0.run").first, 404);
  // Decoded, this name is ../downloads/Halvex-Setup-0.15.0.run, which would lead back to the real
  // file. The 404 shows that it is not resolved as a path.
  EXPECT_EQ(get("/downloads/..%2Fdownloads%2FHalvex-Setup-0.15.0.run").first, 404);
}

TEST_F(DownloadArea, ATestsManifestIsSignedAsItsExactBytesAndARawEnvelopeIsServedAsItStands) {
  struct Case {
    json manifest;
    std::string payload;
  };
  // A manifest given as a string must come back byte for byte, odd spacing and non-JSON text
  // included. One given as an object is written out compactly, with its keys in sorted order.
  const std::vector<Case> cases = {
      {" {\"linux\" :\n{\"build\": 1}} ", " {\"linux\" :\n{\"build\": 1}} "},
      {"not JSON at all: caf\xc3\xa9", "not JSON at all: caf\xc3\xa9"},
      {json{{"linux", {{"build", 202701010001}, {"url", "/downloads/x.run"}}}},
       R"({"linux":{"build":202701010001,"url":"/downloads/x.run"}})"},
  };
  for (const Case& c : cases) {
    service_->setUpdate({{"manifest", c.manifest}});
    EXPECT_EQ(verifiedManifest(), c.payload);
  }

  // Read with get, because verifiedManifest accepts only schema 2 and this envelope has no
  // signature.
  service_->setUpdate({{"envelope", "{\"schema\": 3}"}});
  EXPECT_EQ(get(kEnvelopePath), (std::pair<int, std::string>{200, "{\"schema\": 3}"}));

  // Clearing the setting brings back the folder's installer, which the hash confirms.
  service_->clearUpdate();
  EXPECT_EQ(json::parse(verifiedManifest())["linux"]["sha256"],
            sha256Hex(readWholeFile(DevService::demoInstallerFile())));
}

TEST_F(DownloadArea, EachInstallerModeSendsTheHeadersAndBytesItDeclares) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    json installer;
    // An optional keeps a missing header apart from a header with the value "0"; both occur in the
    // table.
    std::optional<std::string> contentLength;  // nothing: no header
    bool chunked;
    std::uint64_t bytes;
    bool completes;
    bool wholeBody;  // the bytes hash to the manifest's sha256
  };
  // Completion and a correct hash are independent. With 536870913 declared and 10 bytes sent, the
  // client waits for more and fails, though the 10 bytes match the manifest. With 4 declared it
  // stops content after 4 of the 10 bytes, and only the hash shows the loss.
  const std::vector<Case> cases = {
      {"normal",
       {{"size", 3 * kMiB + 5}, {"fill", 0x41}},
       std::to_string(3 * kMiB + 5),
       false,
       3 * kMiB + 5,
       true,
       true},
      {"empty", {{"size", 0}}, "0", false, 0, true, true},
      {"longer than the body",
       {{"mode", "declaredLength"}, {"length", 536870913}, {"size", 10}},
       "536870913",
       false,
       10,
       false,
       true},
      {"shorter than the body",
       {{"mode", "declaredLength"}, {"length", 4}, {"size", 10}},
       "4",
       false,
       4,
       true,
       false},
      {"zero for a body",
       {{"mode", "declaredLength"}, {"length", 0}, {"size", 10}},
       "0",
       false,
       0,
       true,
       false},
      {"no length", {{"mode", "noLength"}, {"size", kMiB + 1}}, std::nullopt, true, kMiB + 1, true, true},
      {"cut short",
       {{"mode", "cutShort"}, {"bytes", 1000}, {"size", kMiB}},
       std::to_string(kMiB),
       false,
       1000,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_->setUpdate({{"installer", c.installer}});
    // Read again after each setting, because the manifest's hash follows the generated installer.
    const std::string manifestSha = json::parse(verifiedManifest())["linux"]["sha256"];
    const Download got = download(kInstallerPath);
    EXPECT_EQ(got.status, 200);
    const auto length = got.headers.find("Content-Length");
    EXPECT_EQ(length != got.headers.end() ? std::optional(length->second) : std::nullopt, c.contentLength);
    const auto encoding = got.headers.find("Transfer-Encoding");
    EXPECT_EQ(encoding != got.headers.end() && encoding->second == "chunked", c.chunked);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(got.completed, c.completes);
    // Compares two truth values, so a hash that matches where it should differ fails the test as
    // well.
    EXPECT_EQ(got.sha256 == manifestSha, c.wholeBody);
    EXPECT_TRUE(got.allBytesEqual);
  }
}

TEST_F(DownloadArea, StreamsEndlessAndLargeBodiesInConstantMemoryUntilTheClientHangsUp) {
  service_->setUpdate({{"installer", {{"mode", "endless"}, {"fill", 0x5a}}}});
  constexpr std::uint64_t kReadFor = 8 * 1024 * 1024;
  const Download endless = download(kInstallerPath, kReadFor);
  EXPECT_FALSE(endless.completed);
  // At least, not exactly: the last chunk is counted whole even when it passes the limit.
  EXPECT_GE(endless.bytes, kReadFor);
  EXPECT_TRUE(endless.allBytesEqual);
  EXPECT_EQ(endless.headers.count("Content-Length"), 0u);
  EXPECT_EQ(endless.headers.find("Transfer-Encoding")->second, "chunked");

  // Each response ends once its client has gone; otherwise these would hold every thread of the server, and
  // the download below would get no answer.
  const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i)
    EXPECT_FALSE(download(kInstallerPath, 256 * 1024).completed);

  // A large generated body is streamed, never held: the service's peak memory stays far below its size.
  constexpr std::uint64_t kLarge = 160 * 1024 * 1024;
  service_->setUpdate({{"installer", {{"size", kLarge}, {"fill", 1}}}});
  const Download large = download(kInstallerPath);
  EXPECT_TRUE(large.completed);
  EXPECT_EQ(large.bytes, kLarge);
  // Fetched before the peak is read, so memory used for producing the manifest counts towards it
  // as well.
  EXPECT_EQ(large.sha256, json::parse(verifiedManifest())["linux"]["sha256"]);
  std::ifstream status("/proc/" + std::to_string(service_->processId()) + "/status");
  std::string line;
  // Stays at -1 if the VmHWM line is not found, and the check for a positive value then fails
  // instead of passing the upper limit unnoticed.
  long peakKiB = -1;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:"))
      peakKiB = std::stol(line.substr(6));
  EXPECT_GT(peakKiB, 0);
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer the figure is mostly its shadow memory and the quarantine of freed pieces.
  EXPECT_LT(peakKiB, 64 * 1024) << "peak resident memory in KiB";
#endif
}

TEST_F(DownloadArea, ASlowBodyArrivesAtItsRate) {
  // In this mode "bytes" is the rate per second: 6000 bytes at 4000 per second take about 1.5 s.
  // The lower bound of 1400 ms leaves 100 ms of slack, and the upper one only catches a stall.
  service_->setUpdate({{"installer", {{"mode", "slow"}, {"bytes", 4000}, {"size", 6000}}}});
  const Download slow = download(kInstallerPath);
  EXPECT_TRUE(slow.completed);
  EXPECT_EQ(slow.bytes, 6000u);
  EXPECT_EQ(slow.headers.find("Content-Length")->second, "6000");
  EXPECT_GE(slow.took, std::chrono::milliseconds(1400));
  EXPECT_LT(slow.took, std::chrono::seconds(10));
}

TEST_F(DownloadArea, FaultsOnTheDownloadPathsAnswerInsteadAndAreLogged) {
  struct Case {
    const char* path;
    json fault;
    int status;
    std::string location;
    std::string body;
  };
  // The client does not follow redirects unless told to, so the 301 and 302 answers reach the test
  // as they were sent. Status 0 stands for the dropped connection.
  const std::vector<Case> cases = {
      {kEnvelopePath,
       {{"status", 302}, {"location", "https://elsewhere.test/e.json"}, {"body", "{\"moved\": true}"}},
       302,
       "https://elsewhere.test/e.json",
       "{\"moved\": true}"},
      {kInstallerPath,
       {{"status", 301}, {"location", "/downloads/other.run"}, {"body", "not the installer"}},
       301,
       "/downloads/other.run",
       "not the installer"},
      {kInstallerPath, {{"status", 503}, {"body", ""}}, 503, "", ""},
      {kEnvelopePath, {{"drop", true}}, 0, "", ""},
  };
  for (const Case& c : cases) {
    // The brackets make the right-hand side a std::string first; two plain character pointers
    // cannot be added.
    SCOPED_TRACE(c.path + (" " + c.fault.dump()));
    json fault = c.fault;
    fault["path"] = c.path;
    service_->setFault(fault);
    auto result = client()->Get(c.path);
    EXPECT_EQ(result ? result->status : 0, c.status);
    if (result) {
      EXPECT_EQ(result->get_header_value("Location"), c.location);
      EXPECT_EQ(result->body, c.body);
    }
  }
  // Each path met two faults, and the dropped request is logged like the answered ones. The count
  // is taken before the closing get adds another.
  EXPECT_EQ(service_->requests(kEnvelopePath).size(), 2u);
  EXPECT_EQ(service_->requests(kInstallerPath).size(), 2u);
  // The faults were used up: the area answers as usual again.
  EXPECT_EQ(get(kInstallerPath).second, readWholeFile(DevService::demoInstallerFile()));
}

TEST_F(DownloadArea, RefusesControlSettingsItWouldOtherwiseIgnoreOrMisread) {
  // Covers misspelt keys, an unknown mode, a mode without the value it needs, values out of range
  // or of the wrong type, and names that contain a path or belong to the envelope. For example,
  // fill 256 no longer fits in a byte.
  const std::vector<json> refused = {
      {{"manifets", {}}},
      {{"installer", {{"mode", "sideways"}}}},
      {{"installer", {{"mode", "cutShort"}}}},
      {{"installer", {{"mode", "declaredLength"}, {"length", -1}}}},
      {{"installer", {{"mode", "slow"}, {"bytes", 0}}}},
      {{"installer", {{"fill", 256}}}},
      {{"installer", {{"size", 1.5}}}},
      {{"installer", {{"name", "../Halvex-Setup-0.15.0.run"}}}},
      {{"installer", {{"name", "latest-envelope.json"}}}},
      {{"installer", {{"sizes", 10}}}},
      {{"envelope", 5}},
  };
  for (const json& update : refused)
    EXPECT_THROW(service_->setUpdate(update), std::runtime_error) << update;
  EXPECT_EQ(get(kInstallerPath).first, 200) << "a refused setting changes nothing";
}

TEST_F(DownloadArea, UpdateNowRidesOnTheNextAgentReportOnly) {
  // No answer gives a null value, which equals none of the expected objects, so the comparison
  // fails cleanly.
  const auto report = [&] {
    auto result = client()->Post(
        "/api/agent/report", json{{"deviceId", testing_support::kAliceOnline}}.dump(), "application/json");
    return result ? json::parse(result->body, nullptr, false) : json();
  };
  EXPECT_EQ(report(), (json{{"ok", true}}));
  // The request is used up by one report: the next carries updateNow, and the one after it is
  // plain again.
  service_->updateNow();
  EXPECT_EQ(report(), (json{{"ok", true}, {"updateNow", true}}));
  EXPECT_EQ(report(), (json{{"ok", true}}));
}

TEST(DownloadAreaOff, WithoutAKeyOrAFolderThereIsNothingToDownload) {
  testing_support::ScratchHome home("dev-service-no-update");
  // Neither a key file nor a downloads folder is set, so both paths must answer 404 and not merely
  // fail to connect.
  DevService service(DevServiceOptions{.port = 0});
  httplib::SSLClient client("localhost", service.port());
  client.set_ca_cert_path(DevService::caFile().c_str());
  client.enable_server_certificate_verification(true);
  for (const char* path : {kEnvelopePath, kInstallerPath}) {
    auto result = client.Get(path);
    EXPECT_EQ(result ? result->status : 0, 404) << path;
  }
  // A generated installer needs no folder, but an envelope still needs a key.
  service.setUpdate({{"installer", {{"size", 100}}}});
  auto installer = client.Get(kInstallerPath);
  EXPECT_EQ(installer ? installer->body.size() : 0, 100u);
  auto envelope = client.Get(kEnvelopePath);
  EXPECT_EQ(envelope ? envelope->status : 0, 404);
}

TEST(DemoInstaller, NotesEachRunsArgumentsInItsLogOrTheDataFolder) {
  testing_support::ScratchHome home("demo-installer");
  const std::vector<std::string> arguments = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"};
  // The env program takes its options and assignments first, then the command and its arguments,
  // so the installer and its switches are appended after the caller's entries.
  const auto run = [&](std::vector<std::string> environment) {
    environment.push_back(DevService::demoInstallerFile());
    environment.insert(environment.end(), arguments.begin(), arguments.end());
    return testing_support::runProgram("/usr/bin/env", environment, "").exitStatus;
  };
  const fs::path named = home.root() / "named.log";
  EXPECT_EQ(run({"HX_DEMO_INSTALLER_LOG=" + named.string()}), 0);
  // The second run with the same log must add a line; overwriting would leave one line where two
  // are expected.
  EXPECT_EQ(run({"HX_DEMO_INSTALLER_LOG=" + named.string()}), 0);
  EXPECT_EQ(readWholeFile(named),
            "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");

  // Removes the variable even if the test process inherited one, so the installer has to fall back
  // to the log in the data folder.
  EXPECT_EQ(run({"-u", "HX_DEMO_INSTALLER_LOG"}), 0);
  EXPECT_EQ(readWholeFile(home.dataHome() / "Halvex/demo-installer.log"),
            "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");
}

}  // namespace
}  // namespace hx
