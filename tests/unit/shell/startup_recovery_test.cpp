/*
 * Checks the fallback for a main window that never reports ready: offering the browser portal. An
 * event on the loop and a separate watchdog can both make the offer, and both work on the same
 * StartupFlags, which let only the first through. The offer itself is tested apart from them, with
 * the question and the browser replaced by callbacks.
 */
#include "shell/startup_recovery.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "build_settings.h"

namespace hx {
namespace {

// The callbacks it hands out point back to this object, so it must outlive them.
struct Recorder {
  std::vector<std::string> lines;
  std::vector<std::string> titles;
  int offers = 0;

  // Each call builds a new StartupRecovery, so what stops a second offer can only be the flags
  // passed in.
  StartupRecovery recovery(StartupFlags& flags) {
    return StartupRecovery{flags, [this](std::string_view line) { lines.emplace_back(line); },
                           [this] { ++offers; }};
  }
  std::function<void(std::string_view)> titleSetter() {
    return [this](std::string_view title) { titles.emplace_back(title); };
  }
};

TEST(StartupCheck, OffersThePortalOnceAndRetitlesTheWindow) {
  StartupFlags flags;
  Recorder record;
  runStartupCheck(record.recovery(flags), record.titleSetter());
  EXPECT_EQ(record.lines, std::vector<std::string>{"main UI startup timed out; offering browser portal"});
  EXPECT_EQ(record.titles, std::vector<std::string>{"Halvex \u2014 startup recovery"});
  EXPECT_EQ(record.offers, 1);

  // The watchdog later finds the offer made and does nothing.
  runStartupWatchdog(record.recovery(flags), std::chrono::milliseconds(0));
  // Repeating the check adds neither a line nor an offer, since the first run has claimed it.
  runStartupCheck(record.recovery(flags), record.titleSetter());
  EXPECT_EQ(record.lines.size(), 1u);
  EXPECT_EQ(record.offers, 1);
}

TEST(StartupCheck, DoesNothingOnceThePageIsReady) {
  StartupFlags flags;
  flags.uiReadySeen = true;
  Recorder record;
  runStartupCheck(record.recovery(flags), record.titleSetter());
  runStartupWatchdog(record.recovery(flags), std::chrono::milliseconds(0));
  EXPECT_TRUE(record.lines.empty());
  EXPECT_TRUE(record.titles.empty());
  EXPECT_EQ(record.offers, 0);
  // Readiness is looked at before the offer is claimed, so a page that is ready leaves the claim
  // unused.
  EXPECT_FALSE(flags.portalOffered);
}

TEST(StartupWatchdog, OffersWithoutTouchingTheTitle) {
  StartupFlags flags;
  Recorder record;
  // A wait of zero makes the watchdog look at the flags at once. It is given no title setter, so
  // it has no way to change the window.
  runStartupWatchdog(record.recovery(flags), std::chrono::milliseconds(0));
  EXPECT_EQ(record.lines,
            std::vector<std::string>{"main UI startup exceeded ten seconds; offering browser portal"});
  EXPECT_EQ(record.offers, 1);
  EXPECT_TRUE(flags.portalOffered);
}

TEST(StartupFlags, OnlyOneOfManyThreadsWinsTheOffer) {
  StartupFlags flags;
  // Atomic because the threads add to it at the same time.
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { winners += flags.claimPortalOffer() ? 1 : 0; });
  // All threads are joined before the count is read; they also borrow flags and winners by
  // reference, so they must not outlive this test.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(winners, 1);
}

TEST(OfferBrowserPortal, OpensThePortalOnlyOnYes) {
  for (const bool yes : {true, false}) {
    // The question replaces the content of asked, while each opened address is appended, so
    // opening the portal twice would show as a second element.
    std::vector<std::string> asked, opened;
    offerBrowserPortal(PortalOfferServices{[&](std::string_view caption, std::string_view question) {
                                             asked = {std::string(caption), std::string(question)};
                                             return yes;
                                           },
                                           [&](std::string_view address) { opened.emplace_back(address); }});
    // The question is the same in both rounds; only the answer decides whether an address is
    // opened.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"Halvex startup recovery",
                                        "Halvex could not start its built-in window. Open the secure Halvex "
                                        "portal in your browser instead?"}));
    if (yes)
      EXPECT_EQ(opened, std::vector<std::string>{std::string(settings::kHomePage) + "portal.html"});
    else
      EXPECT_TRUE(opened.empty());
  }
}

}  // namespace
}  // namespace hx
