// What tests read of processes, through /proc (Linux): who runs, with what command line and environment,
// what they hold open and listen on. A process may end, and its entries vanish, at any moment of a read,
// so no reader here throws: a file that cannot be read whole counts as gone.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hx::testing_support {

// The whole text of a file under /proc; none when it cannot be opened or a read fails (the process ended).
std::optional<std::string> readProcFile(const std::filesystem::path& path);

// Where the link points (a descriptor under /proc/PID/fd, a namespace); none once it is gone.
std::optional<std::string> readProcLink(const std::filesystem::path& path);

struct ProcessEntry {
  int id = 0;
  int parent = 0;
  std::string name;  // the kernel's short name, at most 15 characters
};
// Every process in /proc, zombies aside.
std::vector<ProcessEntry> runningProcesses();
// The arguments, program first; empty once the process is gone.
std::vector<std::string> commandLineOf(int process);
// The processes at any depth below `root` whose short name is `name`.
std::vector<int> descendantsNamed(int root, std::string_view name);
// `root` and every process below it.
std::vector<int> processTree(int root);
// Whether the process has ended: no entry in /proc, or one that only waits to be reaped.
bool processGone(int process);
// Resident memory (VmRSS) in KiB; none once the process is gone.
std::optional<long> residentKib(int process);
// The running processes whose environment holds the entry ("NAME=value"); zombies hold none.
std::vector<int> processesWithEnvironmentEntry(const std::string& entry);

// The TCP ports (IPv4 and IPv6) on which one of the processes listens, in this process's network namespace.
std::set<int> portsListenedOnBy(const std::vector<int>& processes);
// Whether anything in this network namespace listens on the TCP port.
bool anyoneListensOn(int port);

}  // namespace hx::testing_support
