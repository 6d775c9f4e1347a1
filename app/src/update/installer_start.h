// The installer's start, once its file has been checked again: the start may come long after the check that
// followed the download (an update waits for Quick Support to end), and the file lies in the user's own
// folder all that time.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace hx {

// Starts the installer with its three arguments, without waiting for it, if its bytes still have the
// checksum (64 lower-case hex digits); a file that changed is deleted instead. Failure: the system's
// description, or that the file changed.
Outcome startUnchangedInstaller(const std::filesystem::path& installer, std::string_view checksum);

}  // namespace hx
