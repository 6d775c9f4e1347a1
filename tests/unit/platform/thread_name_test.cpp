// Naming a thread, read back as the system's tools read it: the Linux limit of 15 bytes cuts a longer
// name rather than leaving the thread unnamed.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/process_info.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace hx::platform {
namespace {

// The calling thread's name, or "?" where the system gives none.
std::string currentThreadName() {
#ifdef _WIN32
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (found == nullptr)
    return "?";
  PWSTR description = nullptr;
  if (FAILED(reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(found))(GetCurrentThread(),
                                                                                   &description)))
    return "?";
  std::string name;
  for (const wchar_t* c = description; *c != L'\0'; ++c)
    name += static_cast<char>(*c);  // the names below are ASCII
  LocalFree(description);
  return name;
#else
  char name[16] = {};
  return pthread_getname_np(pthread_self(), name, sizeof name) == 0 ? name : "?";
#endif
}

TEST(ThreadName, IsWhatTheSystemShowsAndALongOneIsCut) {
  struct Case {
    const char* given;
    const char* onLinux;
    const char* onWindows;
  };
  for (const Case& c : {Case{"hx-tray-refresh", "hx-tray-refresh", "hx-tray-refresh"},
                        Case{"hx-a-name-of-twenty-two", "hx-a-name-of-tw", "hx-a-name-of-twenty-two"}}) {
    std::string seen;
    std::thread([&] {
      nameThisThread(c.given);
      seen = currentThreadName();
    }).join();
#ifdef _WIN32
    EXPECT_EQ(seen, c.onWindows) << c.given;
#else
    EXPECT_EQ(seen, c.onLinux) << c.given;
#endif
  }
}

}  // namespace
}  // namespace hx::platform
