/*
 * Decides what update envelope and which installer bytes the download area serves. configure turns
 * a control request into a Settings value and swaps it in under the lock; envelope and installer
 * each work on a copy taken by current, so one answer never mixes two configurations. Manifest and
 * download both find the installer through bodyOf. Settings and the cache of hashes share one
 * mutex, which is not held while bodies are hashed.
 */
#include "update_area.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "update_envelope.h"

namespace hx::devservice {

using nlohmann::json;

namespace {

// kOfferedInstaller repeats this version in its file name, and nothing here checks that the two
// agree.
constexpr const char* kOfferedVersion = "0.15.0";
constexpr std::uint64_t kOfferedBuild = 202701010000;

// A misspelt member would otherwise be ignored, and a test would quietly test the default instead.
Outcome onlyMembers(const json& object, std::initializer_list<std::string_view> known,
                    const std::string& what) {
  for (const auto& [name, value] : object.items())
    if (std::ranges::find(known, name) == known.end())
      return failure(what + " has no member \"" + name + "\"");
  return {};
}

// The name is appended to the downloads folder, so a slash could lead out of it and a NUL would
// cut the path short. Barring a leading dot covers "." and ".." as well as hidden files. The
// envelope's own name is reserved for the signed answer.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "latest-envelope.json";
}

}  // namespace

UpdateArea::UpdateArea(std::optional<updatesigner::SigningKey> key, std::filesystem::path downloads)
    : key_(std::move(key)), downloads_(std::move(downloads)) {}

// All or nothing: the new settings are built aside and stored only at the end, so a refused
// request leaves the earlier ones in force. Members left out go back to their defaults, which
// makes {} equal to a reset.
Outcome UpdateArea::configure(const json& request) {
  if (!request.is_object())
    return failure("the body must be a JSON object");
  if (auto known = onlyMembers(request, {"manifest", "envelope", "installer"}, "the update"); !known)
    return known;
  Settings settings;
  if (request.contains("manifest")) {
    // A text is signed as it stands, so that tests can sign bytes that are not the JSON they expect.
    const json& manifest = request["manifest"];
    // The text "abc" is signed as those three bytes, while an object is first written out as
    // compact JSON.
    settings.manifest = manifest.is_string() ? manifest.get<std::string>() : manifest.dump();
  }
  if (request.contains("envelope")) {
    if (!request["envelope"].is_string())
      return failure("\"envelope\" must be the text to serve");
    settings.envelope = request["envelope"].get<std::string>();
  }
  if (request.contains("installer")) {
    const json& installer = request["installer"];
    if (!installer.is_object())
      return failure("\"installer\" must be an object");
    if (auto known =
            onlyMembers(installer, {"name", "mode", "length", "bytes", "fill", "size"}, "\"installer\"");
        !known)
      return known;
    if (installer.contains("name")) {
      if (!installer["name"].is_string() || !isPlainFileName(installer["name"].get<std::string>()))
        return failure("installer \"name\" must be a plain file name");
      settings.installerName = installer["name"].get<std::string>();
    }
    auto delivery = parseDelivery(installer);
    if (!delivery)
      return failure(delivery.error());
    settings.delivery = *delivery;
    if (installer.contains("size")) {
      // Accepts 5 but refuses -1 and 5.0, which the JSON library stores as other number types.
      if (!installer["size"].is_number_unsigned())
        return failure("installer \"size\" must be a whole number, not negative");
      const auto size = installer["size"].get<std::uint64_t>();
      // Hashed now, so that later envelopes can use the stored value. The fill byte comes from the
      // parsed delivery, so that has to be read first.
      auto sha256 = generatedSha256(delivery->fill, size);
      if (!sha256)
        return failure(sha256.error());
      settings.generated = Generated{delivery->fill, size, std::move(*sha256)};
    }
  }
  // Taken only here because generatedSha256 above locks the same mutex, which a thread cannot lock
  // twice.
  std::lock_guard guard(lock_);
  settings_ = std::move(settings);
  return {};
}

// The cached hashes stay, since they depend only on fill and size and not on the settings.
void UpdateArea::reset() {
  std::lock_guard guard(lock_);
  settings_ = Settings();
}

UpdateArea::Settings UpdateArea::current() const {
  std::lock_guard guard(lock_);
  return settings_;
}

// The lock is released while hashing, so other requests need not wait for a large body. Two
// callers may then compute the same hash, which does no more than store an equal value twice. A
// failure is not cached, so the next call tries again.
Result<std::string> UpdateArea::generatedSha256(unsigned char fill, std::uint64_t size) {
  const std::pair key{fill, size};
  {
    std::lock_guard guard(lock_);
    if (const auto known = generatedHashes_.find(key); known != generatedHashes_.end())
      return known->second;
  }
  auto sha256 = sha256Hex(InstallerBody::generated(fill, size));
  if (sha256) {
    std::lock_guard guard(lock_);
    generatedHashes_[key] = *sha256;
  }
  return sha256;
}

// Only the configured name gets the generated body; any other name is looked up in the folder. The
// name is joined to the path unchecked, so callers must have passed it through isPlainFileName.
Result<InstallerBody> UpdateArea::bodyOf(const Settings& settings, const std::string& name) const {
  if (settings.generated && name == settings.installerName)
    return InstallerBody::generated(settings.generated->fill, settings.generated->size);
  if (downloads_.empty())
    return failure("this service has no installers folder (--downloads)");
  return InstallerBody::file(downloads_ / name);
}

// A manifest set by a test is returned as it is, without comparing it to the installer. Otherwise
// one is built around the current installer.
Result<std::string> UpdateArea::currentManifest(const Settings& settings) const {
  if (settings.manifest)
    return *settings.manifest;
  const auto body = bodyOf(settings, settings.installerName);
  if (!body)
    return failure("no installer to offer: " + body.error());
  // A generated body's hash is known from configure. A file is hashed again on each call, so a
  // replaced file shows up in the next envelope.
  auto sha256 = settings.generated ? Result<std::string>(settings.generated->sha256) : sha256Hex(*body);
  if (!sha256)
    return failure(sha256.error());
  const json manifest{{"linux",
                       {{"version", kOfferedVersion},
                        {"build", kOfferedBuild},
                        {"url", "/downloads/" + settings.installerName},
                        {"sha256", *sha256}}}};
  return manifest.dump();
}

// The order matters: a raw envelope is served even without a key, and the key is checked before an
// installer may be hashed for nothing. Having nothing to offer gives 404, a failed signing 500.
UpdateAnswer UpdateArea::envelope() const {
  const Settings settings = current();
  if (settings.envelope)
    return {200, *settings.envelope};
  if (!key_)
    return {404, "this service signs no updates: start it with --update-key"};
  const auto manifest = currentManifest(settings);
  if (!manifest)
    return {404, manifest.error()};
  const auto envelope = updatesigner::signedEnvelope(*key_, *manifest);
  if (!envelope)
    return {500, envelope.error()};
  return {200, *envelope};
}

std::optional<Installer> UpdateArea::installer(const std::string& name) const {
  if (!isPlainFileName(name))
    return std::nullopt;
  const Settings settings = current();
  // The configured delivery applies to the configured name only; other files are sent in the
  // default way.
  const Delivery delivery = name == settings.installerName ? settings.delivery : Delivery();
  // An endless body is made of its fill bytes alone, so it needs neither a file nor a size.
  if (delivery.mode == DeliveryMode::kEndless)
    return Installer{InstallerBody::generated(delivery.fill, 0), delivery};
  // The reason for a failure is dropped here: the caller learns only that there is no such
  // installer.
  auto body = bodyOf(settings, name);
  if (!body)
    return std::nullopt;
  return Installer{std::move(*body), delivery};
}

}  // namespace hx::devservice
