// Child processes on Windows: CreateProcessW without a console window, anonymous pipes as the standard
// handles, and an explicit list of the handles the child inherits, so that nothing else of this process
// (such as the parent's ends of the pipes, or a pipe another thread is creating at the same moment) leaks
// into it.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>

#include "platform/child_process.h"
#include "platform/pipe_arrivals.h"
#include "platform/windows/command_line_quote.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

namespace {

HANDLE asHandle(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

std::intptr_t asNative(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

std::unexpected<std::string> lastErrorFailure() {
  return failure(systemErrorText(GetLastError()));
}

// A handle that closes itself, for the child's ends and the null device while a start is under way.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~OwnedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

bool sameName(std::wstring_view entry, std::wstring_view name) {
  // Variable names are compared without regard to letter case on Windows.
  return entry.size() == name.size() &&
         CompareStringOrdinal(entry.data(), static_cast<int>(entry.size()), name.data(),
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment without the variables the launch sets, then those in their order; each
// entry ends in a zero and the block in a second one.
std::wstring environmentBlock(const ProcessLaunch& launch) {
  std::vector<std::pair<std::wstring, std::wstring>> additions;
  for (const auto& [name, value] : launch.environmentAdditions)
    additions.emplace_back(wideText(name), wideText(value));
  std::wstring block;
  if (wchar_t* current = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Entries such as "=C:=C:\dir" keep their leading '=' as part of the name.
      const std::size_t equals = text.find(L'=', 1);
      const std::wstring_view name = text.substr(0, equals);
      if (std::ranges::none_of(additions, [name](const auto& added) { return sameName(added.first, name); }))
        block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : additions)
    block.append(name).append(L"=").append(value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

Result<OwnedHandle> inheritableNullDevice(bool forWriting) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
  HANDLE device = CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE)
    return lastErrorFailure();
  return OwnedHandle(device);
}

// An inheritable copy of this process's own standard handle, or none when it has none.
Result<OwnedHandle> inheritableCopyOfOwn(DWORD which) {
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE)
    return OwnedHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return OwnedHandle();  // a standard handle that can't be shared is left out, as a closed one would be
  return OwnedHandle(copy);
}

// The child's standard input: a pipe whose parent end takes overlapped writes, so that a write to a child
// that stopped reading can end at a deadline (an anonymous pipe cannot). One instance only, connected at
// once, and local clients only, so no other process can take the child's place. Neither end inheritable.
Result<std::pair<OwnedHandle, PipeEnd>> inputPipe() {
  static std::atomic<unsigned long> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\halvex-input-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial) + L"-" + std::to_wstring(GetTickCount64());
  HANDLE parent = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr);
  if (parent == INVALID_HANDLE_VALUE)
    return lastErrorFailure();
  PipeEnd parentEnd(asNative(parent));
  HANDLE child = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (child == INVALID_HANDLE_VALUE)
    return lastErrorFailure();
  return std::pair{OwnedHandle(child), std::move(parentEnd)};
}

// The child's three standard handles, all inheritable, and the parent's ends of the piped ones.
struct StandardHandles {
  std::array<OwnedHandle, 3> child;
  std::array<PipeEnd, 3> parent;
};

Result<StandardHandles> standardHandles(const ProcessLaunch& launch) {
  StandardHandles handles;
  const std::array<bool, 3> piped{launch.pipeInput, launch.pipeOutput, launch.pipeError};
  const std::array<DWORD, 3> own{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (std::size_t stream = 0; stream < 3; ++stream) {
    const bool childReads = stream == 0;
    if (piped[stream] && childReads) {
      auto pipe = inputPipe();
      if (!pipe)
        return failure(pipe.error());
      if (!SetHandleInformation(pipe->first.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return lastErrorFailure();
      handles.child[stream] = std::move(pipe->first);
      handles.parent[stream] = std::move(pipe->second);
      continue;
    }
    if (piped[stream]) {
      HANDLE readEnd = nullptr;
      HANDLE writeEnd = nullptr;
      // Neither end inheritable at birth; only the child's end is marked so, and it is named in the list.
      if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return lastErrorFailure();
      OwnedHandle childEnd(childReads ? readEnd : writeEnd);
      handles.parent[stream] = PipeEnd(asNative(childReads ? writeEnd : readEnd));
      if (!SetHandleInformation(childEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return lastErrorFailure();
      handles.child[stream] = std::move(childEnd);
      continue;
    }
    const bool toNull = launch.standardStreamsToNull || (stream == 2 && launch.discardError);
    auto handle = toNull ? inheritableNullDevice(!childReads) : inheritableCopyOfOwn(own[stream]);
    if (!handle)
      return failure(handle.error());
    handles.child[stream] = std::move(*handle);
  }
  return handles;
}

// The attribute list that names the only handles the child may inherit.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_ != nullptr)
      DeleteProcThreadAttributeList(list_);
  }

  Outcome build() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
      return lastErrorFailure();
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return lastErrorFailure();
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

void PipeEnd::close() {
  if (native_ != -1)
    CloseHandle(asHandle(std::exchange(native_, -1)));
}

Result<std::size_t> PipeEnd::read(std::span<char> buffer) {
  if (native_ == -1)
    return failure("the pipe is closed");
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (ReadFile(asHandle(native_), buffer.data(), wanted, &count, nullptr))
    return static_cast<std::size_t>(count);
  const DWORD error = GetLastError();
  // The writer closed its end: the end of the stream, as a read of 0 bytes says on other systems.
  if (error == ERROR_BROKEN_PIPE)
    return std::size_t{0};
  return failure(systemErrorText(error));
}

namespace {

// Each piece is written as an overlapped write, which a handle opened for synchronous writes simply
// completes before returning; on the child's input end a write still pending at the deadline is cancelled.
Result<bool> writeBefore(HANDLE handle, std::string_view bytes,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (done.get() == nullptr)
    return lastErrorFailure();
  while (!bytes.empty()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), chunk, nullptr, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING)
        return lastErrorFailure();
      DWORD wait = INFINITE;
      if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        wait = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
      }
      if (WaitForSingleObject(done.get(), wait) == WAIT_TIMEOUT) {
        CancelIoEx(handle, &overlapped);
        DWORD ignored = 0;
        // The cancelled write must be over before its OVERLAPPED and bytes go.
        (void)GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
        return false;
      }
    }
    DWORD count = 0;
    if (!GetOverlappedResult(handle, &overlapped, &count, TRUE))
      return lastErrorFailure();
    bytes.remove_prefix(count);
  }
  return true;
}

}  // namespace

Outcome PipeEnd::writeAll(std::string_view bytes) {
  if (native_ == -1)
    return failure("the pipe is closed");
  if (auto written = writeBefore(asHandle(native_), bytes, std::nullopt); !written)
    return failure(written.error());
  return {};
}

Result<bool> PipeEnd::writeAllBefore(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  if (native_ == -1)
    return failure("the pipe is closed");
  return writeBefore(asHandle(native_), bytes, deadline);
}

// Closing the process handle does not stop the process; it only gives up our way to reach it. Closing a
// job object ends every process still in it.
void ChildProcess::release() {
  input.close();
  output.close();
  error.close();
  endGroup();
  if (process_ != -1)
    CloseHandle(asHandle(std::exchange(process_, -1)));
  processId_ = -1;
}

void ChildProcess::endGroup() {
  if (group_ == -1)
    return;
  const HANDLE job = asHandle(std::exchange(group_, -1));
  TerminateJobObject(job, 1);
  CloseHandle(job);
}

bool ChildProcess::hasEnded() {
  if (process_ == -1 || reaped_)
    return true;
  const DWORD state = WaitForSingleObject(asHandle(process_), 0);
  // A process whose state can't be read counts as running: taking it for ended would release its record
  // while it may still be working, and a support process would look gone while its helper is connected.
  if (state != WAIT_OBJECT_0)
    return false;
  endGroup();
  DWORD code = 1;
  if (!GetExitCodeProcess(asHandle(process_), &code))
    code = 1;
  reaped_ = true;
  exitCode_ = static_cast<int>(code);
  return true;
}

void ChildProcess::kill() {
  if (process_ == -1 || reaped_)
    return;
  if (group_ != -1)
    TerminateJobObject(asHandle(group_), 1);
  else
    TerminateProcess(asHandle(process_), 1);
}

Result<int> ChildProcess::wait() {
  if (process_ == -1)
    return failure("no process to wait for");
  if (reaped_)
    return exitCode_;
  DWORD code = 1;
  const bool ended = WaitForSingleObject(asHandle(process_), INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(asHandle(process_), &code);
  const DWORD error = GetLastError();
  endGroup();
  reaped_ = true;
  exitCode_ = ended ? static_cast<int>(code) : 1;
  if (!ended)
    return failure(systemErrorText(error));
  return exitCode_;
}

namespace {

// A job object that ends its processes once its last handle closes.
Result<OwnedHandle> groupJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr)
    return lastErrorFailure();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
    return lastErrorFailure();
  return job;
}

}  // namespace

Result<ChildProcess> startProcess(const ProcessLaunch& launch) {
  auto handles = standardHandles(launch);
  if (!handles)
    return failure(handles.error());

  std::vector<HANDLE> inherited;
  for (const auto& handle : handles->child)
    if (handle.get() != nullptr)
      inherited.push_back(handle.get());
  InheritList inheritList(inherited);
  if (!inherited.empty())
    if (auto built = inheritList.build(); !built)
      return failure(built.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles->child[0].get();
  startup.StartupInfo.hStdOutput = handles->child[1].get();
  startup.StartupInfo.hStdError = handles->child[2].get();
  startup.lpAttributeList = inheritList.get();

  std::vector<std::wstring> arguments;
  for (const auto& argument : launch.arguments)
    arguments.push_back(wideText(argument));
  std::wstring commandLine = quotedCommandLine(wideText(launch.program), arguments);
  std::wstring environment = environmentBlock(launch);
  OwnedHandle job;
  if (launch.ownProcessGroup) {
    auto made = groupJob();
    if (!made)
      return failure(made.error());
    job = std::move(*made);
  }
  // A child of a group starts suspended, so that it is in its job before it can start anything.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (inherited.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT) |
                      (launch.ownProcessGroup ? CREATE_SUSPENDED : 0);

  PROCESS_INFORMATION started{};
  // No application name: the system then finds a bare program name by its own search order, adding ".exe".
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                      environment.data(), nullptr, &startup.StartupInfo, &started))
    return lastErrorFailure();
  if (launch.ownProcessGroup && !AssignProcessToJobObject(job.get(), started.hProcess)) {
    const DWORD error = GetLastError();
    TerminateProcess(started.hProcess, 1);
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return failure(systemErrorText(error));
  }
  if (launch.ownProcessGroup)
    ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return ChildProcess(asNative(started.hProcess), static_cast<int>(started.dwProcessId),
                      std::move(handles->parent[0]), std::move(handles->parent[1]),
                      std::move(handles->parent[2]), launch.ownProcessGroup ? asNative(job.release()) : -1);
}

// Anonymous pipes cannot be waited on, so each is asked how much it holds, and the wait is a plain sleep.
Result<bool> readWhatArrives(const std::array<PipeEnd*, 2>& ends, const std::array<std::string*, 2>& texts,
                             std::chrono::milliseconds wait) {
  const auto giveUp = [&ends](DWORD error) {
    for (PipeEnd* end : ends)
      end->close();
    return failure(systemErrorText(error));
  };
  bool handled = false;
  std::array<char, 8192> buffer;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (!ends[i]->isOpen())
      continue;
    DWORD held = 0;
    if (!PeekNamedPipe(asHandle(ends[i]->native()), nullptr, 0, nullptr, &held, nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_BROKEN_PIPE)
        return giveUp(error);
      ends[i]->close();  // the writer closed its end
      handled = true;
      continue;
    }
    if (held == 0)
      continue;
    DWORD count = 0;
    const DWORD wanted = std::min<DWORD>(held, static_cast<DWORD>(buffer.size()));
    if (!ReadFile(asHandle(ends[i]->native()), buffer.data(), wanted, &count, nullptr))
      return giveUp(GetLastError());
    texts[i]->append(buffer.data(), count);
    handled = true;
  }
  if (!handled && wait.count() > 0)
    Sleep(static_cast<DWORD>(wait.count()));
  return handled;
}

// Anonymous pipes cannot be waited on together, so the first is read on a thread of its own. An end whose
// read fails is closed at once, so a child writing to it sees its reader gone instead of blocking.
Outcome readBothToEnd(PipeEnd& first, PipeEnd& second, std::string& firstText, std::string& secondText) {
  const auto drain = [](PipeEnd& end, std::string& text) -> Outcome {
    std::array<char, 8192> buffer;
    while (end.isOpen()) {
      auto got = end.read(buffer);
      if (!got) {
        end.close();
        return failure(got.error());
      }
      if (*got == 0)
        end.close();
      else
        text.append(buffer.data(), *got);
    }
    return {};
  };
  Outcome firstOutcome;
  std::thread firstReader([&] { firstOutcome = drain(first, firstText); });
  const Outcome secondOutcome = drain(second, secondText);
  firstReader.join();
  if (!firstOutcome)
    return firstOutcome;
  return secondOutcome;
}

Result<std::string> ownExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return failure(systemErrorText(GetLastError()));
    if (length < path.size()) {
      path.resize(length);
      return utf8Text(path);
    }
    path.resize(path.size() * 2);
  }
}

bool pathExists(const std::string& path) {
  return GetFileAttributesW(wideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace hx::platform
