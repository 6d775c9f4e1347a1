/*
 * Runs an update from the envelope to the installer's start. The envelope is collected in memory
 * and passed to checkUpdateEnvelope; the offer that comes out names an address, which must resolve
 * into the service's download area. During the second download the response callbacks drive one
 * Staging object: begin() opens the file, and take() counts, hashes and writes the pieces.
 * installOffer then flushes and closes the file, compares the digest and calls the last two steps
 * of the hand-off. Callbacks answer only true or false, so their reasons are kept in shared
 * variables and read once the call returns.
 */
#include "update/self_update.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "build_settings.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/new_file.h"
#include "platform/platform_names.h"
#include "platform/url.h"
#include "service/service_client.h"
#include "service/service_url.h"
#include "update/installer_start.h"
#include "update/sha256_stream.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kInstallerSizeLimit = 536'870'912;
constexpr std::string_view kEnvelopePath = "/downloads/latest-envelope.json";
constexpr std::string_view kUnsafeEnvelope = "the update envelope has an unsafe size; refusing it";

std::string outsideOrigin() {
  return "the " + std::string(platform::platformName()) +
         " artifact is outside the trusted update origin; refusing it";
}

// The envelope's bytes, at most one past the limit so that an oversized one is noticed.
Result<std::string> fetchEnvelope(StallLimit stall) {
  std::string body;
  bool unsafe = false;
  // Only an envelope can be cut short; the body of a failed status is no envelope.
  bool envelopeArriving = false;
  ServiceCall call;
  call.url = serviceUrl(kEnvelopePath);
  call.deadline.reset();
  call.stall = stall;
  call.followRedirects = false;
  call.onResponseHead = [&](long status, std::optional<std::uint64_t> declared) {
    envelopeArriving = status < 400;
    // A response without a declared length passes here, as the sink below counts the bytes itself.
    unsafe = envelopeArriving && declared && (*declared == 0 || *declared > kEnvelopeSizeLimit);
    return !unsafe;
  };
  call.bodySink = [&](std::string_view piece) {
    // The body never grows past the limit plus one, so the subtraction can't wrap. With 1,048,570
    // bytes held, a 100-byte piece adds only 7; the body is then 1,048,577 bytes long and is
    // refused.
    body.append(piece.substr(0, kEnvelopeSizeLimit + 1 - body.size()));
    unsafe = body.size() > kEnvelopeSizeLimit;
    return !unsafe;
  };
  const ServiceOutcome outcome = performServiceCall(call);
  // Tested before the outcome, so that the size message wins over whatever the call reports after
  // a callback refused.
  if (unsafe)
    return failure(std::string(kUnsafeEnvelope));
  if (outcome.kind == ServiceOutcome::Kind::TransportFailure && envelopeArriving)
    return failure("the update envelope was cut short: " + outcome.description);
  if (!outcome.succeeded())
    return failure("couldn't read the update envelope: " + outcome.description);
  if (body.empty())
    return failure(std::string(kUnsafeEnvelope));
  return body;
}

// The installer's address, resolved against the service origin; nothing unless it lies in the download area.
std::optional<std::string> trustedInstallerUrl(std::string_view reference) {
  auto url = platform::Url::parse(settings::kServiceOrigin);
  if (!url || !url->resolve(reference))
    return std::nullopt;
  const auto resolved = url->part(platform::UrlPart::Whole);
  // The reference may be an absolute address that replaces the origin altogether, so the resolved
  // result is compared with the service origin again.
  const auto checked = resolved ? sameOriginUrl(settings::kServiceOrigin, *resolved) : std::nullopt;
  if (!checked)
    return std::nullopt;
  const auto parsed = platform::Url::parse(*checked);
  const auto path = parsed ? parsed->part(platform::UrlPart::Path) : std::nullopt;
  if (!path || !path->starts_with("/downloads/"))
    return std::nullopt;
  return checked;
}

std::uint64_t nanosecondsSinceEpoch() {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0 here; the cast alone would turn the negative count into a huge
  // number.
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

// Every earlier installer goes; what cannot be listed or deleted stays, and the update goes on. The loop
// steps by hand, as the range form throws when a step fails.
void removeStaleInstallers(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = platform::pathText(entry->path().filename());
    std::error_code ignored;
    if (name.starts_with("Halvex-Setup-") && name.ends_with(platform::installerFileEnding()))
      fs::remove(entry->path(), ignored);
  }
}

// The download in progress: the file it writes, the hash and count of what arrived, the first failure.
struct Staging {
  fs::path path;
  std::optional<platform::NewFile> file;
  Sha256Stream digest;
  std::uint64_t received = 0;
  // Holds the reason when a callback returned false; installOffer reads it before the call's own
  // outcome.
  std::optional<std::string> failed;

  bool fail(std::string message) {
    failed = std::move(message);
    return false;
  }

  // The staging folder and a new file in it, once the response is known to be a sane installer.
  bool begin(long status, std::optional<std::uint64_t> declared, const UpdateOffer& offer,
             const InstallerHandOff& handOff) {
    if (status >= 400)
      return true;  // the body is the service's error, collected by the client
    if (declared && (*declared == 0 || *declared > kInstallerSizeLimit))
      return fail("the published " + std::string(platform::platformName()) +
                  " installer has an unsafe size; refusing it");
    const auto local = handOff.localDataFolder();
    if (!local)
      return fail("no local data directory");
    const fs::path folder = *local / "Halvex";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      return fail("couldn't create " + platform::pathText(folder) + ": " + error.message());
    // Must come before the new file is created, whose name has the same start and ending and would
    // be deleted with the old ones.
    removeStaleInstallers(folder);
    path = folder / ("Halvex-Setup-" + std::to_string(offer.build) + "-" +
                     std::to_string(nanosecondsSinceEpoch()) + std::string(platform::installerFileEnding()));
    auto created = platform::NewFile::create(path);
    if (!created) {
      // With the path cleared, discard() can't delete something at this name that this download
      // did not create.
      path.clear();
      return fail("couldn't create the private installer file: " + created.error());
    }
    file.emplace(std::move(*created));
    if (!digest.usable())
      return fail("couldn't create the private installer file: SHA-256 is not available");
    return true;
  }

  bool take(std::string_view piece) {
    if (!file)
      return fail("the download was cut short: no installer file");
    // Compares the piece with the room left, so the sum can't overflow. With 536,870,900 bytes
    // received there is room for 12; a 13-byte piece sets the count to the maximum, which the next
    // test refuses. The min keeps the subtraction from wrapping once the count is past the limit.
    received = piece.size() > kInstallerSizeLimit - std::min(received, kInstallerSizeLimit)
                   ? std::numeric_limits<std::uint64_t>::max()
                   : received + piece.size();
    if (received > kInstallerSizeLimit)
      return fail("the " + std::string(platform::platformName()) +
                  " installer exceeded the safe download limit");
    // The digest and the file get the same pieces in the same order, so the final digest stands
    // for what was written.
    digest.add(piece);
    if (auto written = file->write(piece); !written)
      return fail("couldn't write the installer: " + written.error());
    return true;
  }

  void discard() {
    // The file object is dropped before the removal, as Windows can refuse to delete a file that
    // is still open.
    file.reset();
    if (!path.empty()) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
};

}  // namespace

InstallerHandOff systemInstallerHandOff() {
  return {platform::localAppDataFolder, startUnchangedInstaller, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // Runs no atexit handlers and no destructors of static objects, so anything that must
            // be saved has to be on disk before this.
            std::_Exit(0);
          }};
}

Outcome installOffer(const UpdateOffer& offer, const InstallerHandOff& handOff, StallLimit stall) {
  const auto url = trustedInstallerUrl(offer.url);
  if (!url)
    return failure(outsideOrigin());

  // Both callbacks hold references to these two, so they must outlive the call.
  Staging staging;
  bool answered = false;
  ServiceCall call;
  call.url = *url;
  call.deadline.reset();
  call.stall = stall;
  call.followRedirects = false;
  call.onResponseHead = [&](long status, std::optional<std::uint64_t> declared) {
    answered = true;
    return staging.begin(status, declared, offer, handOff);
  };
  call.bodySink = [&staging](std::string_view piece) { return staging.take(piece); };
  const ServiceOutcome outcome = performServiceCall(call);

  const auto refuse = [&staging](std::string message) -> Outcome {
    staging.discard();
    return failure(std::move(message));
  };
  if (staging.failed)
    return refuse(*staging.failed);
  // An open file means that an installer had begun to arrive. Without one, a transport failure
  // falls through to the more general message below.
  if (outcome.kind == ServiceOutcome::Kind::TransportFailure && staging.file)
    return refuse("the download was cut short: " + outcome.description);
  if (!outcome.succeeded() || !answered)
    return refuse("couldn't download the update: " + outcome.description);
  if (!staging.file || staging.received == 0)
    return refuse("the update download was empty");
  if (auto flushed = staging.file->flushToDisk(); !flushed)
    return refuse("couldn't finish staging the installer: " + flushed.error());
  // Closed before the start, which opens the path again to hash it; Windows can also refuse to run
  // a program file that is still open for writing.
  staging.file->close();

  const std::string computed = staging.digest.finishHex();
  // If the library gives no digest, the computed text is empty and can't equal 64 digits, so that
  // case is refused here too.
  if (computed != offer.checksum)
    return refuse("the download does not match the published checksum (expected " + offer.checksum +
                  ", got " + computed + ") — not running it");

  if (auto started = handOff.startInstaller(staging.path, offer.checksum); !started)
    return failure("couldn't start the installer: " + started.error());
  handOff.makeWay();
  // Reached only when makeWay returns, as a replacement in a test may; the system one ends the
  // process.
  return failure("the installer started, but the program did not end");
}

Outcome runSelfUpdate(const InstallerHandOff& handOff, StallLimit stall) {
  const auto envelope = fetchEnvelope(stall);
  if (!envelope)
    return failure(envelope.error());
  const auto offer = checkUpdateEnvelope(*envelope, settings::kUpdatePublicKeyHex, ownBuildId());
  if (!offer)
    return failure(offer.error());
  return installOffer(*offer, handOff, stall);
}

}  // namespace hx
