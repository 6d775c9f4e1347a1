// Process entry: picks the run mode from the arguments and runs it.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "main/normal_mode.h"
#include "main/portal_offer_mode.h"
#include "main/run_mode.h"
#include "main/smoke_mode.h"
#include "main/startup_waits.h"
#include "main/viewer_mode.h"
#include "platform/command_line.h"
#include "platform/web_window.h"
#include "update/gcrypt_ready.h"

#ifdef HALVEX_TEST_SEAMS
// The test build's changes, defined beside its tests.
hx::ShellSeams testShellSeams();
#endif

int main(int argc, char** argv) {
  // Before any thread and the keyring library; an old libgcrypt shows later, as an update that fails.
  (void)hx::gcryptReady();
  const std::vector<std::string> arguments = hx::platform::processArguments(argc, argv);
#ifdef HALVEX_TEST_SEAMS
  hx::ShellSeams seams = testShellSeams();
#else
  hx::ShellSeams seams;
#endif
  // A build for tests lets the whole-program tests lengthen the start-up waits, of the program itself as of
  // the test build; a build for users never looks.
  if constexpr (hx::settings::kTestBuild)
    seams.startupWaits = hx::startupWaitsForTests();
  if (!seams.allowAutomation)
    hx::platform::closeEngineToOtherProcesses();
  try {
    const hx::RunMode mode = hx::selectRunMode(arguments);
    switch (mode.kind) {
      case hx::RunMode::Kind::Smoke:
        return hx::runSmokeMode(seams);
      case hx::RunMode::Kind::Viewer:
        return hx::runViewerWindow(mode);
      case hx::RunMode::Kind::PortalOffer:
        return hx::runPortalOfferMode();
      case hx::RunMode::Kind::Help:
        return hx::printText(hx::usageText());
      case hx::RunMode::Kind::Version:
        return hx::printText(hx::versionText());
      case hx::RunMode::Kind::Normal:
        return hx::runNormalMode(seams);
    }
  } catch (const std::exception& error) {
    // Only start-up invariants throw this far: a thread or a window that could not be created.
    std::cerr << "Halvex: " << error.what() << '\n';
  }
  return 70;
}
