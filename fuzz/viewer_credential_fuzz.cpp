// The viewer credential as it arrives: the service's ticket answer, and the text the viewer process reads
// from its pipe. The input is that text for both readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.h"
#include "viewer/viewer_credential.h"
#include "viewer/viewer_launch.h"

namespace {

using fuzz::require;

bool sameCredential(const hx::ViewerCredential& a, const hx::ViewerCredential& b) {
  return a.ticket == b.ticket && a.deviceId == b.deviceId && a.refreshId == b.refreshId &&
         a.refreshToken == b.refreshToken && a.refreshExpiresAt == b.refreshExpiresAt;
}

bool isComplete(const hx::ViewerCredential& credential) {
  return !credential.ticket.empty() && !credential.refreshId.empty() && !credential.refreshToken.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);

  const auto piped = hx::parseViewerCredential(text);
  if (piped) {
    // What the program hands a viewer process, that process reads back unchanged.
    const auto handedOn = hx::parseViewerCredential(hx::viewerHandOffText(*piped));
    require(handedOn && sameCredential(*handedOn, *piped));
  } else {
    require(!piped.error().empty() && !fuzz::showsMarker(piped.error()));
  }

  const auto answered = hx::readTicketAnswer(text);
  require(answered.has_value() == (piped && isComplete(*piped)));
  if (answered) {
    require(sameCredential(*answered, *piped));
  } else {
    const std::string& error = answered.error();
    require(error.starts_with("the server returned an unreadable session ticket: ") ||
            error.starts_with("the server returned an incomplete session credential: ") ||
            error == "the server did not issue a complete session credential");
    require(!fuzz::showsMarker(error));
  }
  return 0;
}
