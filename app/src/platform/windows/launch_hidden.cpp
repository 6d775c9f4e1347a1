#include "platform/windows/launch_hidden.h"

#include <windows.h>

#include "platform/child_process.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

namespace {

// The folder that the call writes, joined with the file name; the bare name only when the system cannot
// say, so that the failure to start names the program.
std::string inFolder(UINT (*folderOf)(LPWSTR, UINT), std::string_view fileName) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = folderOf(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = folderOf(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size())
    return std::string(fileName);
  folder.resize(length);
  return utf8Text(folder) + "\\" + std::string(fileName);
}

}  // namespace

std::string systemFolderProgram(std::string_view fileName) {
  return inFolder(GetSystemDirectoryW, fileName);
}

std::string windowsFolderProgram(std::string_view fileName) {
  return inFolder(GetSystemWindowsDirectoryW, fileName);
}

// Every child starts without a console window (CREATE_NO_WINDOW): startProcess asks for that on Windows.
Result<int> launchHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds limit) {
  auto child = startProcess({.program = program,
                             .arguments = arguments,
                             .environmentAdditions = {},
                             .pipeInput = false,
                             .pipeOutput = true,
                             .pipeError = true,
                             .discardError = false,
                             .standardStreamsToNull = true});
  if (!child)
    return failure(child.error());
  // Only the exit code is used; what the tool prints is read so that it cannot block on a full pipe.
  constexpr std::size_t kKeptOutputBytes = 64 * 1024;
  const auto finished = collectUntilEnded(*child, std::chrono::steady_clock::now() + limit, kKeptOutputBytes);
  if (finished && *finished)
    return (*finished)->exitCode;
  child->kill();
  (void)child->wait();
  if (!finished)
    return failure(finished.error());
  return failure("the tool did not end within " + std::to_string(limit.count()) + " ms and was stopped");
}

Outcome launchHiddenDetached(const std::string& program, const std::vector<std::string>& arguments) {
  auto child = startProcess({.program = program,
                             .arguments = arguments,
                             .environmentAdditions = {},
                             .pipeInput = false,
                             .pipeOutput = false,
                             .pipeError = false,
                             .discardError = false,
                             .standardStreamsToNull = true});
  if (!child)
    return failure(child.error());
  return {};
}

}  // namespace hx::platform
