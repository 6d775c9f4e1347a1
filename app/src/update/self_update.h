// The self-update that the agent asks for: the signed envelope, then the installer it names, downloaded,
// verified and started, after which the program makes way for it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "common/stall_limit.h"
#include "update/update_offer.h"

namespace hx {

// What the second half needs from outside; tests replace the last two.
struct InstallerHandOff {
  // The local application data folder, which holds the staging folder "Halvex"; none when the system has
  // none.
  std::function<std::optional<std::filesystem::path>()> localDataFolder;
  // Starts the verified installer with its three arguments, without waiting for it. The checksum it was
  // verified against goes with it, so the file can be checked again right before it starts.
  std::function<Outcome(const std::filesystem::path& installer, std::string_view checksum)> startInstaller;
  // Ends the program 400 ms after the installer started, without the quit steps. Never returns.
  std::function<void()> makeWay;
};

// The real folder, start and exit.
InstallerHandOff systemInstallerHandOff();

// Fetches and checks the envelope (no redirects followed), then downloads the offered installer into the
// staging folder, checks its size and checksum, and hands it off. Returns only with a failure message;
// nothing that was refused is left in the staging folder or run. Both downloads may take as long as bytes
// keep coming, and end once they stall (the limit is a parameter only so that tests need not wait a minute).
Outcome runSelfUpdate(const InstallerHandOff& handOff = systemInstallerHandOff(), StallLimit stall = {});

// The second half alone, for an offer the first half accepted.
Outcome installOffer(const UpdateOffer& offer, const InstallerHandOff& handOff, StallLimit stall = {});

}  // namespace hx
