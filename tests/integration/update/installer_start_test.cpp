// The installer's start checks the staged file once more: a file that changed after its check is deleted
// and never run, and an unchanged one runs with its three arguments (a real program, which notes them).
#include "update/installer_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_home.h"
#include "update/sha256_stream.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

std::string sha256Hex(const std::string& bytes) {
  Sha256Stream digest;
  digest.add(bytes);
  return digest.finishHex();
}

TEST(InstallerStart, ChecksTheFileAgainRightBeforeItStarts) {
  const testing_support::ScratchHome home("installer-start");
  const fs::path noted = home.root() / "noted";
  const fs::path installer = home.root() / "Halvex-Setup-1-2.run";
  const std::string script = "#!/bin/sh\necho \"$@\" > '" + noted.string() + "'\n";
  const std::string checksum = sha256Hex(script);
  const auto stage = [&](const std::string& bytes) {
    std::ofstream(installer, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(installer, fs::perms::owner_all);
  };

  stage(script + "echo changed > '" + noted.string() + "'\n");
  const Outcome changed = startUnchangedInstaller(installer, checksum);
  ASSERT_FALSE(changed) << "a changed installer started";
  EXPECT_EQ(changed.error(), "the staged installer changed after it was verified — not running it");
  EXPECT_FALSE(fs::exists(installer)) << "a changed installer was left in the staging folder";
  EXPECT_FALSE(fs::exists(noted));

  stage(script);
  ASSERT_TRUE(startUnchangedInstaller(installer, checksum));
  EXPECT_TRUE(testing_support::eventually([&] { return !testing_support::readWholeFile(noted).empty(); },
                                          std::chrono::seconds(30)));
  EXPECT_EQ(testing_support::readWholeFile(noted), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");

  fs::remove(installer);
  EXPECT_FALSE(startUnchangedInstaller(installer, checksum)) << "a missing installer started";
}

}  // namespace
}  // namespace hx
