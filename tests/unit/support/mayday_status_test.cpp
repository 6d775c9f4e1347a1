// The status the page polls for: a picture the page already shows is not carried again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/mayday_state.h"

namespace hx {
namespace {

using nlohmann::json;

constexpr char kLink[] = "https://halvex.test/connect/qr#v=1&t=q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A";
constexpr char kPicture[] = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0h1v1H0z\"/></svg>";

// Goes through statusObject instead of a hand-written object, so the cases hold for whatever
// members it gives a ready state.
json invitationStatus(const std::string& link, const std::string& picture) {
  MaydayState state;
  state.running = true;
  state.phase = "ready";
  state.joinUrl = link;
  state.qrSvg = picture;
  return statusObject(state);
}

TEST(LeaveOutPictureShownAlready, OnlyTheSameLinksPictureIsLeftOut) {
  struct Case {
    const char* what;
    std::optional<std::string> shown;
    std::string link;
    std::string picture;
    bool leftOut;
  };
  // Only a shown link equal to the status's own link, with a picture there to drop, leads to a
  // change. One added character already makes it another invitation's link, and the picture is
  // carried.
  const Case cases[] = {
      {"the page shows no picture", std::nullopt, kLink, kPicture, false},
      {"the page shows this link's picture", kLink, kLink, kPicture, true},
      {"a new invitation", std::string(kLink) + "x", kLink, kPicture, false},
      {"an empty link named", "", "", "", false},
      {"no picture to leave out", kLink, kLink, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json status = invitationStatus(c.link, c.picture);
    // The call edits status in place, so this copy keeps what was there before. Comparing whole
    // objects also shows that no other member changes and that qrSvgUnchanged is absent when the
    // picture stays.
    const json whole = status;
    leaveOutPictureShownAlready(status, c.shown);
    if (c.leftOut) {
      json expected = whole;
      expected.erase("qrSvg");
      expected["qrSvgUnchanged"] = true;
      EXPECT_EQ(status, expected);
    } else {
      EXPECT_EQ(status, whole);
    }
  }
}

}  // namespace
}  // namespace hx
