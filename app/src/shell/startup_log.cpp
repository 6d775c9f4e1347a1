#include "shell/startup_log.h"

#include <chrono>
#include <system_error>

#include "platform/append_file.h"
#include "service/data_folder.h"

namespace hx {

namespace {

constexpr std::size_t kMaxMessageCharacters = 512;

// The length of the UTF-8 sequence that starts with this byte; a stray byte counts as one character.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xf0 && lead <= 0xf4)
    return 4;
  if (lead >= 0xe0)
    return lead <= 0xef ? 3 : 1;
  if (lead >= 0xc2 && lead <= 0xdf)
    return 2;
  return 1;
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

}  // namespace

std::string startupLogLine(std::int64_t secondsSinceEpoch, std::string_view message) {
  std::string line = std::to_string(secondsSinceEpoch < 0 ? 0 : secondsSinceEpoch);
  line += ' ';
  std::size_t characters = 0;
  for (std::size_t at = 0; at < message.size() && characters < kMaxMessageCharacters; ++characters) {
    const auto lead = static_cast<unsigned char>(message[at]);
    std::size_t length = sequenceLength(lead);
    for (std::size_t next = 1; next < length; ++next) {
      if (at + next >= message.size() || !isContinuation(static_cast<unsigned char>(message[at + next]))) {
        length = 1;
        break;
      }
    }
    const std::string_view character = message.substr(at, length);
    at += length;
    if (length == 1 && (lead < 0x20 || lead == 0x7f)) {
      line += ' ';
    } else if (length == 2 && lead == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f) {
      line += ' ';  // U+0080 to U+009F
    } else if (length == 1 && lead >= 0x80) {
      line += "\xef\xbf\xbd";  // a byte that starts no character: keep the file valid UTF-8
    } else {
      line += character;
    }
  }
  line += '\n';
  return line;
}

std::filesystem::path startupLogFolder() {
  return localDataFolder() / "diagnostics";
}

void appendStartupLogIn(const std::filesystem::path& folder, std::string_view message) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error))
    return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string line =
      startupLogLine(std::chrono::duration_cast<std::chrono::seconds>(now).count(), message);
  // A failure to write is ignored: the log only helps someone looking into a failed start.
  (void)platform::appendToFile(folder / "webview-startup.log", line);
}

void appendStartupLog(std::string_view message) {
  appendStartupLogIn(startupLogFolder(), message);
}

}  // namespace hx
