// The update publisher's tool, checked against Debian's openssl command: its key files are the standard
// forms, and its envelopes verify over the manifest's exact bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_program.h"
#include "scratch_home.h"

namespace hx {
namespace {

using nlohmann::json;
using namespace std::string_literals;
using testing_support::ProgramRun;
using testing_support::readWholeFile;
using testing_support::runProgram;
namespace fs = std::filesystem;

constexpr const char* kOpenssl = "/usr/bin/openssl";

ProgramRun signer(const std::vector<std::string>& arguments) {
  return runProgram(HX_UPDATE_SIGNER_BIN, arguments, "");
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The raw public key as openssl itself derives it from a private key file: the last 32 bytes of the DER
// public key.
std::string opensslPublicHex(const fs::path& privateKey) {
  const ProgramRun der = runProgram(kOpenssl, {"pkey", "-in", privateKey, "-pubout", "-outform", "DER"}, "");
  EXPECT_EQ(der.exitStatus, 0) << der.err;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : der.out.substr(der.out.size() >= 32 ? der.out.size() - 32 : 0)) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0f];
  }
  return hex;
}

// A public key file in the tool's form (64 hex digits) as the DER that openssl reads: the fixed
// SubjectPublicKeyInfo prefix of Ed25519, then the raw key.
void writePublicDer(const fs::path& hexFile, const fs::path& derFile) {
  std::string hex = readWholeFile(hexFile);
  if (!hex.empty() && hex.back() == '\n')
    hex.pop_back();
  std::string der = "\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00"s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    der += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  writeFile(derFile, der);
}

std::string base64Decoded(const std::string& text) {
  const ProgramRun decoded = runProgram(kOpenssl, {"base64", "-d", "-A"}, text);
  EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
  return decoded.out;
}

class UpdateSigner : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return home_.root() / name; }

  testing_support::ScratchHome home_{"update-signer"};
};

TEST_F(UpdateSigner, KeygenWritesAStandardPairWithAnOwnerOnlyPrivateKeyAndNeverReplacesAKey) {
  const ProgramRun made =
      signer({"keygen", "--private", file("private.pem"), "--public", file("public.hex")});
  ASSERT_EQ(made.exitStatus, 0) << made.err;

  struct stat status {};
  ASSERT_EQ(stat(file("private.pem").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(readWholeFile(file("private.pem")).starts_with("-----BEGIN PRIVATE KEY-----\n"));
  const std::string publicHex = readWholeFile(file("public.hex"));
  EXPECT_EQ(publicHex, opensslPublicHex(file("private.pem")) + "\n");
  EXPECT_EQ(made.out, publicHex);

  const std::string firstKey = readWholeFile(file("private.pem"));
  const ProgramRun again =
      signer({"keygen", "--private", file("private.pem"), "--public", file("other.hex")});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(readWholeFile(file("private.pem")), firstKey);
  EXPECT_FALSE(fs::exists(file("other.hex")));

  // A new private key whose public file cannot be written is not left behind as half a pair.
  const ProgramRun halfPair =
      signer({"keygen", "--private", file("new.pem"), "--public", file("public.hex")});
  EXPECT_EQ(halfPair.exitStatus, 1);
  EXPECT_FALSE(fs::exists(file("new.pem")));
  EXPECT_EQ(readWholeFile(file("public.hex")), publicHex);
}

TEST_F(UpdateSigner, ReadsAPrivateKeyThatOpensslMade) {
  ASSERT_EQ(
      runProgram(kOpenssl, {"genpkey", "-algorithm", "ed25519", "-out", file("openssl.pem")}, "").exitStatus,
      0);
  const ProgramRun shown = signer({"public", "--private", file("openssl.pem")});
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_EQ(shown.out, opensslPublicHex(file("openssl.pem")) + "\n");
}

TEST_F(UpdateSigner, TheEnvelopeVerifiesWithOpensslOverTheManifestsExactBytesOnly) {
  ASSERT_EQ(signer({"keygen", "--private", file("private.pem"), "--public", file("public.hex")}).exitStatus,
            0);
  writePublicDer(file("public.hex"), file("public.der"));
  // Spacing, member order, an escape and UTF-8 that any re-serialisation would change; no final line feed.
  const std::string manifest =
      "{ \"linux\":{\"url\" : \"/downloads/Halvex-Setup-0.15.0.run\", \"build\":202701010000,\n"
      "  \"version\":\"0.15.0 \\u00e9 \xc3\xa9\", \"sha256\": null}}";
  writeFile(file("manifest.json"), manifest);

  const ProgramRun signedToFile = signer({"sign", "--private", file("private.pem"), "--manifest",
                                          file("manifest.json"), "--out", file("env.json")});
  ASSERT_EQ(signedToFile.exitStatus, 0) << signedToFile.err;
  const std::string envelopeText = readWholeFile(file("env.json"));
  // Ed25519 signatures are deterministic, so standard output carries the very same envelope.
  EXPECT_EQ(signer({"sign", "--private", file("private.pem"), "--manifest", file("manifest.json")}).out,
            envelopeText);

  const json envelope = json::parse(envelopeText);
  ASSERT_TRUE(envelope.is_object());
  EXPECT_EQ(envelope.size(), 3u) << envelope;
  EXPECT_EQ(envelope["schema"], 2);
  EXPECT_EQ(base64Decoded(envelope["payload"]), manifest);
  const std::string signature = base64Decoded(envelope["signature"]);
  EXPECT_EQ(signature.size(), 64u);
  writeFile(file("signature.bin"), signature);

  const auto opensslVerifies = [&](const fs::path& message) {
    return runProgram(kOpenssl,
                      {"pkeyutl", "-verify", "-rawin", "-pubin", "-keyform", "DER", "-inkey",
                       file("public.der"), "-in", message, "-sigfile", file("signature.bin")},
                      "")
               .exitStatus == 0;
  };
  EXPECT_TRUE(opensslVerifies(file("manifest.json")));
  std::string changed = manifest;
  changed[changed.find("202701010000") + 11] = '1';
  writeFile(file("changed.json"), changed);
  EXPECT_FALSE(opensslVerifies(file("changed.json")));
}

TEST_F(UpdateSigner, SaysWhatIsWrongOnOneLineWithTwoForMisuseAndOneForFailure) {
  ASSERT_EQ(
      runProgram(kOpenssl, {"genpkey", "-algorithm", "ed25519", "-out", file("key.pem")}, "").exitStatus, 0);
  ASSERT_EQ(
      runProgram(kOpenssl, {"genpkey", "-algorithm", "x25519", "-out", file("x25519.pem")}, "").exitStatus,
      0);
  ASSERT_EQ(runProgram(kOpenssl,
                       {"genpkey", "-algorithm", "ed25519", "-aes256", "-pass", "pass:secret", "-out",
                        file("locked.pem")},
                       "")
                .exitStatus,
            0);
  writeFile(file("junk.pem"), "not a key\n");
  writeFile(file("manifest.json"), "{}");
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{}, 2, "name a command"},
      {{"verify"}, 2, "unknown command verify"},
      {{"sign", "--private", file("key.pem")}, 2, "--manifest is required"},
      {{"public", "--private"}, 2, "--private needs a value"},
      {{"public", "--private", file("key.pem"), "--out", file("x")}, 2, "unknown option --out"},
      {{"public", "--private", file("key.pem"), "--private", file("key.pem")}, 2, "given twice"},
      {{"keygen", "--private", file("same"), "--public", file("same")}, 2, "different files"},
      {{"public", "--private", file("missing.pem")}, 1, "can't read"},
      {{"public", "--private", file("junk.pem")}, 1, "holds no unencrypted PEM private key"},
      {{"public", "--private", file("locked.pem")}, 1, "holds no unencrypted PEM private key"},
      {{"public", "--private", file("x25519.pem")}, 1, "not Ed25519"},
      {{"sign", "--private", file("key.pem"), "--manifest", file("missing.json")}, 1, "can't read"},
      {{"sign", "--private", file("key.pem"), "--manifest", file("manifest.json"), "--out",
        file("no/such/dir")},
       1,
       "couldn't write"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = signer(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments)
      shown += argument + " ";
    EXPECT_EQ(run.exitStatus, c.exitStatus) << shown;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
  EXPECT_FALSE(fs::exists(file("same")));

  const ProgramRun help = signer({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* command : {"keygen", "sign", "public"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

}  // namespace
}  // namespace hx
