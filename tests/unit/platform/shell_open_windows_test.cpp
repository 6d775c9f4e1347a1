// The Windows build's own words for a home page that the shell cannot open, from the real shell under Wine.
#include <gtest/gtest.h>

#include "platform/open_uri.h"

namespace hx::platform {
namespace {

TEST(ShellOpen, AnAddressTheShellCannotOpenGivesItsErrorNumber) {
  const Outcome opened = openUriWithDefaultHandler("C:\\no\\such\\folder\\nothing-here.hx-none");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("Windows shell error ")) << opened.error();
  const std::string number = opened.error().substr(std::string("Windows shell error ").size());
  ASSERT_FALSE(number.empty());
  EXPECT_LE(std::stoi(number), 32);
  EXPECT_EQ(homePageOpenFailure(opened.error()),
            "couldn't open the Halvex home page (" + opened.error() + ")");
}

}  // namespace
}  // namespace hx::platform
