// halvex-update-signer: the update publisher's tool. It makes the Ed25519 key pair whose public half is built
// into the program, and signs each manifest into the envelope that the service publishes at
// /downloads/latest-envelope.json.
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "new_file.h"
#include "signing_key.h"
#include "update_envelope.h"

namespace {

using namespace hx::updatesigner;

constexpr const char* kUsage = R"(usage: halvex-update-signer keygen --private FILE --public FILE
       halvex-update-signer sign --private FILE --manifest FILE [--out FILE]
       halvex-update-signer public --private FILE

  keygen   make an Ed25519 key pair: the private key as PEM PKCS#8 in a new file of mode 0600, the
           public key as 64 hex digits and a line feed in a new file; an existing file is never
           replaced. Prints the public key.
  sign     sign the manifest's bytes exactly as they are (nothing is re-serialised) into the update
           envelope {"payload": Base64 of the manifest, "schema": 2, "signature": Base64 of the
           Ed25519 signature}, written to --out or standard output
  public   print the public key (64 hex digits) of a private key file
  --help   show this text

The manifest names the installer for each system, e.g.
  {"linux": {"version": "0.15.0", "build": 202701010000, "url": "/downloads/Halvex-Setup-0.15.0.run",
             "sha256": "<64 hex digits>"}}

Exit status: 0 done, 1 failed, 2 misused.
)";

// These match the exit statuses promised in kUsage; scripts can tell a failed run from a wrong
// command line.
constexpr int kFailed = 1;
constexpr int kMisused = 2;

// Problems go to standard error, because standard output carries the result: the public key or the
// envelope.
int failed(const std::string& problem) {
  std::cerr << "halvex-update-signer: " << problem << "\n";
  return kFailed;
}

int misused(const std::string& problem) {
  std::cerr << "halvex-update-signer: " << problem << " (see --help)\n";
  return kMisused;
}

using Options = std::map<std::string, std::string>;

// Every option takes a value; there is no place here for a bare flag.
struct Command {
  std::set<std::string> required;
  std::set<std::string> optional;
};

// A command added here also needs a branch in main, which runs printPublic for whatever is neither
// keygen nor sign.
const std::map<std::string, Command> kCommands = {
    {"keygen", {{"--private", "--public"}, {}}},
    {"sign", {{"--private", "--manifest"}, {"--out"}}},
    {"public", {{"--private"}, {}}},
};

// The command's options, or the misuse that makes them unusable.
hx::Result<Options> parseOptions(const Command& command, const std::vector<std::string>& arguments) {
  Options options;
  // Steps through name and value pairs: the body moves i on to the value and the loop header on to
  // the next name. For {"--private", "a", "--public", "b"} names are read at 0 and 2, values at 1
  // and 3.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (!command.required.contains(name) && !command.optional.contains(name))
      return hx::failure("unknown option " + name);
    // Only the presence of a value is tested, not its look: in "--private --public x" the private
    // file is named "--public", and x is then reported as an unknown option.
    if (i + 1 >= arguments.size())
      return hx::failure(name + " needs a value");
    // emplace leaves an existing entry alone and says so in .second, which is how a repeated
    // option is noticed. name is a reference to the element itself, so advancing i doesn't change
    // it.
    if (!options.emplace(name, arguments[++i]).second)
      return hx::failure(name + " is given twice");
  }
  // The set is sorted, so the first missing name in that order is reported: a bare "sign"
  // complains about --manifest before --private.
  for (const std::string& name : command.required)
    if (!options.contains(name))
      return hx::failure(name + " is required");
  return options;
}

// parseOptions has made sure that the required options are there, so at() finds them in this and
// the other commands.
int keygen(const Options& options) {
  const std::string& privateFile = options.at("--private");
  const std::string& publicFile = options.at("--public");
  // Compares spelling only. Two spellings of one path, such as k and ./k, get past this, but the
  // second writeNewFile then finds the file present and fails.
  if (privateFile == publicFile)
    return misused("--private and --public must name different files");
  // The key and its PEM text are both made before anything is written, so a failure in either
  // leaves no file behind.
  const auto key = SigningKey::generate();
  if (!key)
    return failed(key.error());
  const auto pem = key->privatePem();
  if (!pem)
    return failed(pem.error());
  if (auto saved = writeNewFile(privateFile, *pem, 0600); !saved)
    return failed(saved.error());
  // Printed only after both files are written, so a key on standard output means that the pair is
  // on disk.
  const std::string publicHex = key->publicHex();
  if (auto saved = writeNewFile(publicFile, publicHex + "\n", 0644); !saved) {
    // Half a key pair is worse than none: the next attempt would refuse to replace it.
    std::filesystem::remove(privateFile);
    return failed(saved.error());
  }
  std::cout << publicHex << "\n";
  return 0;
}

hx::Result<std::string> readBytes(const std::string& path) {
  // Binary mode keeps line endings as they are; the signature covers these exact bytes, and a
  // translated line feed would change what is signed.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  if (file)
    bytes << file.rdbuf();
  // An empty file gives an empty string, not a failure: inserting no characters sets the fail
  // state of bytes, while this tests file.
  if (!file)
    return hx::failure("can't read " + path);
  return bytes.str();
}

int sign(const Options& options) {
  const auto key = SigningKey::load(options.at("--private"));
  if (!key)
    return failed(key.error());
  const auto manifest = readBytes(options.at("--manifest"));
  if (!manifest)
    return failed(manifest.error());
  // The envelope is complete before the output is opened, so a failed signing doesn't truncate an
  // existing --out file.
  const auto envelope = signedEnvelope(*key, *manifest);
  if (!envelope)
    return failed(envelope.error());
  const auto out = options.find("--out");
  if (out == options.end()) {
    std::cout << *envelope << "\n";
    // Output is buffered, so a full disk or closed pipe may show only at the flush; without it the
    // command could report success for a lost envelope.
    return std::cout.flush() ? 0 : failed("couldn't write the envelope to standard output");
  }
  // Unlike the key files, an envelope already at this path is replaced.
  std::ofstream file(out->second, std::ios::binary | std::ios::trunc);
  // Flushed explicitly because the destructor would write the remaining buffer with no way to
  // report an error.
  if (!(file << *envelope << "\n") || !file.flush())
    return failed("couldn't write " + out->second);
  return 0;
}

int printPublic(const Options& options) {
  // Needs just the private file, since the public half is derived from it; the line printed is the
  // one keygen printed for that key.
  const auto key = SigningKey::load(options.at("--private"));
  if (!key)
    return failed(key.error());
  std::cout << key->publicHex() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program's name, so arguments[0] is the command.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Runs before any validation: --help in any position shows the usage and exits with 0, even
  // after an unknown command or in the place of an option's value.
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  if (arguments.empty())
    return misused("name a command: keygen, sign or public");
  const auto command = kCommands.find(arguments[0]);
  if (command == kCommands.end())
    return misused("unknown command " + arguments[0]);
  // The emptiness check above is what makes begin() + 1 valid; a command without options passes an
  // empty list.
  const auto options = parseOptions(command->second, {arguments.begin() + 1, arguments.end()});
  if (!options)
    return misused(options.error());
  if (command->first == "keygen")
    return keygen(*options);
  if (command->first == "sign")
    return sign(*options);
  return printPublic(*options);
}
