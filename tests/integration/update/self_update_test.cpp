// The whole self-update against the development service's download area on the built-in origin: every
// refusal with its message, and what each leaves in the staging folder. The installer is not started and
// the program does not end here; the hand-off records that it would have.
#include "update/self_update.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "dev_service.h"
#include "scratch_home.h"
#include "service/service_client.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::DevService;

// The name under which the demo installer lies in the download folder and is requested. The update
// stores it under another name in the staging folder, so tests take that one from started_.
constexpr const char* kInstallerName = "Halvex-Setup-0.15.0.run";
// What a complete run ends with here. Making way only sets a flag, so runSelfUpdate comes back to
// its caller and reports that as a failure. A success in these tests is therefore this text, not
// an empty one.
constexpr const char* kStarted = "the installer started, but the program did not end";

// Hashes in one call and writes lower-case hex. The loop stops at the length the digest reports,
// not at the buffer's size: SHA-256 fills 32 bytes, which gives 64 digits.
std::string sha256Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    constexpr char kDigits[] = "0123456789abcdef";
    // The high half comes first, so a byte 0xA7 becomes "a7".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

// The manifest as the tests put it on offer, before the service signs it. The url may be absolute
// or a path on the origin, and sha256 goes in as given, which lets a test publish a wrong or
// upper-case checksum.
json manifestFor(const std::string& url, const std::string& sha256) {
  return {{"linux", {{"version", "0.15.0"}, {"build", 202701010000}, {"url", url}, {"sha256", sha256}}}};
}

// Each test gets its own scratch home with a download folder and a service that serves it.
// update() runs the real runSelfUpdate and records what reaches the hand-off; updateWith() first
// puts the staging folder and the offer back to a known state.
class SelfUpdate : public ::testing::Test {
 protected:
  SelfUpdate() {
    fs::create_directories(downloads());
    fs::copy_file(DevService::demoInstallerFile(), downloads() / kInstallerName);
    // Taken from the copy that is served, so that the staged file and the checksum handed to the
    // start can both be compared with it.
    installerSha_ = sha256Of(testing_support::readWholeFile(downloads() / kInstallerName));
    testing_support::DevServiceOptions options;
    // Envelopes must be signed with the key that development builds trust, or the successful cases
    // would end at the signature check.
    options.updateKeyFile = DevService::devUpdateKeyFile();
    options.downloadsDir = downloads().string();
    service_ = std::make_unique<DevService>(options);
  }

  fs::path downloads() const { return home_.root() / "downloads"; }
  // The hand-off names only "local" as the data folder; the update adds "Halvex" itself. The two
  // places must stay in step, or the checks here would look at a folder nobody writes to.
  fs::path staging() const { return home_.root() / "local" / "Halvex"; }

  // With the error code a missing folder gives an empty set instead of an exception, which matters
  // after a refusal that came before the folder was made.
  std::set<std::string> staged() const {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(staging(), ignored))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Runs the update with the hand-off recorded; the message it ends with.
  std::string update(StallLimit stall = {}) {
    // Several runs share one fixture, so a hand-off recorded by an earlier case must not pass for
    // one of this run.
    started_.clear();
    madeWay_ = false;
    // The three steps the update leaves to its caller, in order: where the local data folder is,
    // starting the installer with its checksum, and making way for it. A start that fails must
    // keep the third from being called.
    const InstallerHandOff handOff{[this] { return std::optional<fs::path>(home_.root() / "local"); },
                                   [this](const fs::path& installer, std::string_view checksum) -> Outcome {
                                     // Recorded before the failure is decided, so started_ is set
                                     // even when the start is made to fail.
                                     started_ = installer;
                                     startedChecksum_ = checksum;
                                     if (startFails_)
                                       return failure("Permission denied");
                                     return {};
                                   },
                                   [this] { madeWay_ = true; }};
    const Outcome outcome = runSelfUpdate(handOff, stall);
    return outcome ? "" : outcome.error();
  }

  // Runs the update from an empty staging folder against the download area's defaults, changed by the
  // update settings and the fault where they are not null.
  std::string updateWith(const json& settings, const json& fault, StallLimit stall = {}) {
    // Removing the folder itself, not just its contents, is what lets a test conclude from its
    // existence that the update made it. A folder that is not there is no error.
    fs::remove_all(staging());
    // Settings stay with the service until they are cleared, so without this a case that leaves
    // them null would run against the previous case's offer.
    service_->clearUpdate();
    // Null and an empty object differ: null sends nothing at all, while an object would be posted
    // even if empty.
    if (!settings.is_null())
      service_->setUpdate(settings);
    if (!fault.is_null())
      service_->setFault(fault);
    return update(stall);
  }

  // An empty started_ shows that the start was never reached. Other files may stay in the staging
  // folder; a name with the installer prefix, whole or partial download alike, fails the test.
  void expectNoInstallerLeft() const {
    EXPECT_TRUE(started_.empty());
    for (const auto& left : staged())
      EXPECT_FALSE(left.starts_with("Halvex-Setup-")) << "an installer was left behind: " << left;
  }

  // Declared before service_ so that it is destroyed after it: the service is stopped before the
  // folder it serves from goes away.
  testing_support::ScratchHome home_{"self-update"};
  std::unique_ptr<DevService> service_;
  std::string installerSha_;
  fs::path started_;
  std::string startedChecksum_;
  bool madeWay_ = false;
  // Makes the recorded start answer "Permission denied" until it is set back.
  bool startFails_ = false;
};

TEST_F(SelfUpdate, StartsTheVerifiedInstallerAndClearsOutEarlierOnes) {
  // Made by hand because the old files must be there before the update runs. For the same reason
  // the test calls update() and not updateWith(), which would delete them.
  fs::create_directories(staging());
  // A name that is not UTF-8 (another program's, or a damaged one) is compared as text too.
  for (const char* name : {"Halvex-Setup-1-2.run", "Halvex-Setup-\xff-2.run", "halvex-setup-1-2.run",
                           "Halvex-Setup-1-2.msi", "notes.txt"})
    std::ofstream(staging() / name) << "old";

  EXPECT_EQ(update(), kStarted);
  EXPECT_TRUE(madeWay_);
  ASSERT_FALSE(started_.empty());
  const std::string name = started_.filename().string();
  // The staged name carries the build number from the manifest and then a further part, the same
  // shape as the old "Halvex-Setup-1-2.run". That shape is how a later update recognises it.
  EXPECT_TRUE(name.starts_with("Halvex-Setup-202701010000-") && name.ends_with(".run")) << name;
  EXPECT_EQ(sha256Of(testing_support::readWholeFile(started_)), installerSha_);
  EXPECT_EQ(startedChecksum_, installerSha_) << "the start cannot check the file again";
  // Exactly 0700: the owner must be able to execute the file, and nobody else may read or replace
  // its contents.
  EXPECT_EQ(fs::status(started_).permissions() & fs::perms::all, fs::perms::owner_all);
  // Of the five old files two go, "Halvex-Setup-1-2.run" and the one with the 0xFF byte. The
  // lower-case name, the .msi and the notes stay, so the match is case-sensitive and covers the
  // ending too.
  EXPECT_EQ(staged(),
            (std::set<std::string>{name, "halvex-setup-1-2.run", "Halvex-Setup-1-2.msi", "notes.txt"}))
      << "only the earlier installers of exactly that shape go";
  // One request means that the file was neither probed beforehand nor fetched a second time.
  EXPECT_TRUE(service_->requests("/downloads/" + std::string(kInstallerName)).size() == 1);
}

TEST_F(SelfUpdate, RefusesEveryEnvelopeOrInstallerItMustRefuseAndLeavesNothingBehind) {
  const std::string origin = service_->origin();
  const std::string path = std::string("/downloads/") + kInstallerName;
  // The envelope on offer, to be sent again as the body of a redirect.
  ServiceCall fetch;
  fetch.url = origin + "/downloads/latest-envelope.json";
  // Fetched before any fault is set, so it is the genuine signed envelope. Sent as the body of a
  // 302 it is accepted, which shows that the redirect was not followed; the last case does the
  // same to the installer, where the body "moved" then fails the checksum.
  const std::string envelope = performServiceCall(fetch).response.body;
  ASSERT_FALSE(envelope.empty());
  const std::string outside = "the Linux artifact is outside the trusted update origin; refusing it";
  // Size limits are tried on both sides where that is cheap. An envelope padded with spaces to
  // 1'048'576 bytes is still valid JSON and passes, while 1'048'577 is refused with or without a
  // declared length. The installer's 536'870'913 is one byte past 512 MiB and is only declared, so
  // nothing of that size is sent.
  const struct {
    const char* name;
    json update;          // for POST /update; null for the defaults
    json fault;           // null for none
    // In the checksum case the manifest holds 64 times 'A' and the message is expected with 'a':
    // the published checksum is brought to lower case before it is compared and shown.
    std::string message;  // a text ending in ": " is a prefix; empty means the installer was handed off
    // Refused before the download began: not even the staging folder was made.
    bool beforeStaging = false;
  } cases[] = {
      {"redirected envelope, not followed, whose body is the envelope",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"},
        {"status", 302},
        {"location", "https://example.test/"},
        {"body", envelope}},
       ""},
      {"envelope status",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"}, {"status", 500}},
       "couldn't read the update envelope: the server answered with status 500",
       true},
      {"envelope dropped",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"}, {"drop", true}},
       "couldn't read the update envelope: ",
       true},
      {"envelope 401",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"}, {"status", 401}},
       "couldn't read the update envelope: the server answered with status 401",
       true},
      {"envelope 403",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"}, {"status", 403}, {"body", R"({"error":"no"})"}},
       "couldn't read the update envelope: the server answered with status 403",
       true},
      {"envelope 409",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"}, {"status", 409}},
       "couldn't read the update envelope: the server answered with status 409",
       true},
      {"envelope that is a web page",
       nullptr,
       {{"path", "/downloads/latest-envelope.json"}, {"status", 200}, {"notJson", true}},
       "the update envelope was unreadable: ",
       true},
      {"envelope of exactly 1 MiB",
       {{"envelope", envelope + std::string(1'048'576 - envelope.size(), ' ')}},
       nullptr,
       ""},
      {"empty envelope",
       {{"envelope", ""}},
       nullptr,
       "the update envelope has an unsafe size; refusing it",
       true},
      {"envelope past 1 MiB without a content-length",
       {{"envelope", std::string(1'048'577, ' ')}},
       {{"path", "/downloads/latest-envelope.json"}, {"noLength", true}},
       "the update envelope has an unsafe size; refusing it",
       true},
      {"envelope past 1 MiB",
       {{"envelope", std::string(1'048'577, ' ')}},
       nullptr,
       "the update envelope has an unsafe size; refusing it",
       true},
      {"unsigned envelope",
       {{"envelope", R"({"schema":2,"payload":"e30=","signature":"AA=="})"}},
       nullptr,
       "the update signature is the wrong length; refusing to run it",
       true},
      {"installer on another host",
       {{"manifest", manifestFor("https://example.test" + path, std::string(64, 'a'))}},
       nullptr,
       outside,
       true},
      {"installer on another port",
       {{"manifest", manifestFor("https://localhost:47444" + path, std::string(64, 'a'))}},
       nullptr,
       outside,
       true},
      {"installer with a user name",
       {{"manifest", manifestFor("https://user@" + origin.substr(8) + path, std::string(64, 'a'))}},
       nullptr,
       outside,
       true},
      {"/download/ without the s",
       {{"manifest", manifestFor("/download/x.run", std::string(64, 'a'))}},
       nullptr,
       outside,
       true},
      {"/downloadsx.run",
       {{"manifest", manifestFor("/downloadsx.run", std::string(64, 'a'))}},
       nullptr,
       outside,
       true},
      {"installer status",
       nullptr,
       {{"path", path}, {"status", 404}},
       "couldn't download the update: the server answered with status 404",
       true},
      {"installer 401",
       nullptr,
       {{"path", path}, {"status", 401}},
       "couldn't download the update: the server answered with status 401",
       true},
      {"installer 403",
       nullptr,
       {{"path", path}, {"status", 403}},
       "couldn't download the update: the server answered with status 403",
       true},
      {"installer 409",
       nullptr,
       {{"path", path}, {"status", 409}},
       "couldn't download the update: the server answered with status 409",
       true},
      {"installer 500 with a page",
       nullptr,
       {{"path", path}, {"status", 500}, {"notJson", true}},
       "couldn't download the update: the server answered with status 500",
       true},
      {"installer dropped",
       nullptr,
       {{"path", path}, {"drop", true}},
       "couldn't download the update: ",
       true},
      {"a web page for the installer",
       nullptr,
       {{"path", path}, {"status", 200}, {"notJson", true}},
       "the download does not match the published checksum (expected "},
      {"declared past 512 MiB",
       {{"installer", {{"mode", "declaredLength"}, {"length", 536'870'913}}}},
       nullptr,
       "the published Linux installer has an unsafe size; refusing it",
       true},
      {"endless body",
       {{"installer", {{"mode", "endless"}, {"fill", 7}}}},
       nullptr,
       "the Linux installer exceeded the safe download limit"},
      {"empty body",
       {{"installer", {{"size", 0}, {"mode", "noLength"}}}},
       nullptr,
       "the update download was empty"},
      {"cut short",
       {{"installer", {{"mode", "cutShort"}, {"bytes", 100}}}},
       nullptr,
       "the download was cut short: "},
      {"checksum mismatch",
       {{"manifest", manifestFor(path, std::string(64, 'A'))}},
       nullptr,
       "the download does not match the published checksum (expected " + std::string(64, 'a') + ", got "},
      {"redirected installer, hashed as it is",
       nullptr,
       {{"path", path}, {"status", 302}, {"location", "https://example.test/"}, {"body", "moved"}},
       "the download does not match the published checksum (expected "},
  };
  for (const auto& [name, update, fault, message, beforeStaging] : cases) {
    SCOPED_TRACE(name);
    const std::string ended = updateWith(update, fault);
    // Meaningful because updateWith() removed the folder just before. Where the flag is false the
    // folder may exist, and only the absence of an installer is checked.
    if (beforeStaging) {
      EXPECT_FALSE(fs::exists(staging())) << "the staging folder was made for a refused update";
    }
    if (message.empty()) {
      EXPECT_EQ(ended, kStarted);
      EXPECT_TRUE(madeWay_);
      continue;
    }
    // A trailing space alone marks a prefix, so texts that end in "(expected " or ", got " are
    // covered as well as those ending in ": ". What follows them varies with the client or the
    // hash.
    if (message.ends_with(' '))
      EXPECT_TRUE(ended.starts_with(message)) << ended;
    else
      EXPECT_EQ(ended, message);
    EXPECT_FALSE(madeWay_);
    expectNoInstallerLeft();
  }
}

// Both downloads have no overall deadline but end once fewer than 1 KiB/s arrive over the stall window (a
// minute; two seconds here), which also ends a server that never answers. A slow but steady one completes.
TEST_F(SelfUpdate, ADownloadThatStallsEndsWithItsMessageAndOneSlowButSteadyCompletes) {
  // The figures in the cases are chosen around this limit. 200 bytes a second is below 1024 and
  // must be ended; 70'000 bytes at 20'000 a second take about 3.5 seconds, longer than the window,
  // and must complete.
  const StallLimit stall{1024, std::chrono::seconds(2)};
  const std::string envelopePath = "/downloads/latest-envelope.json";
  const std::string path = std::string("/downloads/") + kInstallerName;
  const struct {
    const char* name;
    json update;          // for POST /update; null for the defaults
    json fault;           // null for none
    std::string message;  // a prefix, followed by the client's words for a stall; empty: handed off
  } cases[] = {
      {"envelope never answered",
       nullptr,
       {{"path", envelopePath}, {"hang", true}},
       "couldn't read the update envelope: "},
      {"envelope stops part way",
       nullptr,
       {{"path", envelopePath}, {"stallAfter", 10}},
       "the update envelope was cut short: "},
      {"envelope trickles",
       nullptr,
       {{"path", envelopePath}, {"padTo", 100'000}, {"bytesPerSecond", 200}},
       "the update envelope was cut short: "},
      {"failed status whose body stops part way",
       nullptr,
       {{"path", envelopePath},
        {"status", 503},
        {"body", R"({"error":"busy, try again later"})"},
        {"stallAfter", 5}},
       "couldn't read the update envelope: "},
      {"installer never answered",
       nullptr,
       {{"path", path}, {"hang", true}},
       "couldn't download the update: "},
      {"installer stops part way",
       {{"installer", {{"mode", "stall"}, {"bytes", 1000}, {"size", 100'000}}}},
       nullptr,
       "the download was cut short: "},
      {"installer trickles",
       {{"installer", {{"mode", "slow"}, {"bytes", 200}, {"size", 100'000}}}},
       nullptr,
       "the download was cut short: "},
      {"installer slow but steady, longer than the window",
       {{"installer", {{"mode", "slow"}, {"bytes", 20'000}, {"size", 70'000}}}},
       nullptr,
       ""},
  };
  for (const auto& [name, update, fault, message] : cases) {
    SCOPED_TRACE(name);
    const auto started = std::chrono::steady_clock::now();
    const std::string ended = updateWith(update, fault, stall);
    // The allowance of ten seconds covers setting up the case and a loaded machine. It still tells
    // an ended stall from one waited out: 100'000 bytes at 200 a second would take 500 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, stall.window + std::chrono::seconds(10));
    if (message.empty()) {
      EXPECT_EQ(ended, kStarted);
      EXPECT_TRUE(madeWay_);
      continue;
    }
    EXPECT_TRUE(ended.starts_with(message)) << ended;
    // The prefix alone is not enough, since a connection that closes early gives "the download was
    // cut short: " too. These words show that the stall limit ended it.
    EXPECT_NE(ended.find("too slow"), std::string::npos) << ended;
    expectNoInstallerLeft();
  }
}

// Both runs use update(), so the staging folder keeps its contents between them.
TEST_F(SelfUpdate, AnInstallerThatCannotStartStaysForTheNextUpdateToRemove) {
  startFails_ = true;
  // The reason given by the start is passed on behind the update's own words.
  EXPECT_EQ(update(), "couldn't start the installer: Permission denied");
  EXPECT_FALSE(madeWay_);
  EXPECT_EQ(staged().size(), 1u) << "the verified installer is kept";
  startFails_ = false;
  EXPECT_EQ(update(), kStarted);
  // Still one file: the installer kept from the failed start has not piled up beside the new one.
  EXPECT_EQ(staged().size(), 1u) << "and the next update replaces it";
}

TEST_F(SelfUpdate, WithoutALocalDataFolderNothingIsDownloaded) {
  // The empty optional is the case under test. The other two callbacks do nothing, and the start
  // would report success if it were reached.
  const InstallerHandOff noFolder{[] { return std::optional<fs::path>(); },
                                  [](const fs::path&, std::string_view) -> Outcome { return {}; }, [] {}};
  EXPECT_EQ(runSelfUpdate(noFolder).error(), "no local data directory");
}

}  // namespace
}  // namespace hx
