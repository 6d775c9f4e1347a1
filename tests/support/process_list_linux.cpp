/*
 * Answers questions about processes by parsing the text Linux serves under /proc, read afresh at
 * each call with nothing kept in between. Process numbers come from a walk of /proc, and the
 * parent numbers in the stat files join them into the tree on which processTree and
 * descendantsNamed rest. Ports come from a join as well: the socket inodes among a process's
 * descriptors are matched with those in the kernel's TCP tables. An answer is pieced together from
 * many separate reads, so it is no single snapshot.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "process_list.h"

namespace hx::testing_support {

namespace fs = std::filesystem;

namespace {

// The numbers of the processes in /proc, found without throwing: an entry may vanish mid-walk.
std::vector<int> processIds() {
  std::vector<int> ids;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; an all-digit name marks a process.
    // The test for an empty name is needed because find_first_not_of gives npos for that too.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      ids.push_back(std::atoi(name.c_str()));
  }
  return ids;
}

fs::path procOf(int process) {
  return fs::path("/proc") / std::to_string(process);
}

// The inodes of the sockets that the process holds open.
std::set<std::string> socketInodesOf(int process) {
  std::set<std::string> inodes;
  std::error_code error;
  for (fs::directory_iterator entry(procOf(process) / "fd", error), end; !error && entry != end;
       entry.increment(error)) {
    const auto target = readProcLink(entry->path());
    // A socket's link reads like "socket:[12345]": 8 characters before the number and 1 after it,
    // so of these 14 characters substr(8, 5) keeps "12345".
    if (target && target->starts_with("socket:[") && target->ends_with("]"))
      inodes.insert(target->substr(8, target->size() - 9));
  }
  return inodes;
}

struct Listener {
  int port = 0;
  std::string inode;
};

// The listening sockets in the kernel's TCP tables of this network namespace.
std::vector<Listener> listeners() {
  constexpr std::string_view kListening = "0A";
  std::vector<Listener> found;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    // A table that cannot be read, such as tcp6 on a kernel without IPv6, becomes empty text and
    // adds no rows.
    std::istringstream lines(readProcFile(table).value_or(""));
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
      std::istringstream fields(line);
      // The two queue sizes are one word, and so are the timer and its time, which makes the inode
      // the tenth word.
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode) ||
          state != kListening)
        continue;
      // The port is the hexadecimal number after the last colon: "0100007F:1F90" gives 0x1F90,
      // which is 8080.
      const auto colon = local.rfind(':');
      if (colon != std::string::npos)
        found.push_back({static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)), inode});
    }
  }
  return found;
}

// The running processes at any depth below `root`, nearest first.
std::vector<ProcessEntry> processesBelow(int root) {
  const auto processes = runningProcesses();
  std::vector<ProcessEntry> below;
  // `below` is both the result and the queue: step 0 looks for children of `root`, step n for
  // those of below[n - 1]. With 11 under root 10 and 12 under 11, step 0 adds 11, step 1 adds 12,
  // step 2 adds nothing and the loop ends. It goes by index because push_back may move the
  // elements.
  for (std::size_t next = 0; next <= below.size(); ++next) {
    const int parent = next == 0 ? root : below[next - 1].id;
    for (const auto& process : processes)
      if (process.parent == parent)
        below.push_back(process);
  }
  return below;
}

}  // namespace

std::optional<std::string> readProcFile(const fs::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  // Reads until read() gives 0, as the size reported for a /proc file says nothing of its length.
  // An interrupted read (EINTR) goes round again; another error drops the text gathered so far, so
  // no caller parses half a file.
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(file);
      return std::nullopt;
    }
  }
  ::close(file);
  return text;
}

std::optional<std::string> readProcLink(const fs::path& path) {
  std::array<char, PATH_MAX> buffer;
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target short without an error, so a buffer filled to the brim counts as a
  // failure.
  if (length < 0 || static_cast<std::size_t>(length) == buffer.size())
    return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> found;
  for (const int id : processIds()) {
    // "pid (name) state parent ..."; the name may hold spaces and parentheses of its own.
    const auto stat = readProcFile(procOf(id) / "stat");
    if (!stat)
      continue;
    const auto nameStart = stat->find('(');
    // Searched from the end because the name may itself hold a parenthesis: "42 (a) b) S 7" gives
    // the name "a) b", state S and parent 7.
    const auto nameEnd = stat->rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart)
      continue;
    std::istringstream rest(stat->substr(nameEnd + 1));
    char state = 0;
    int parent = 0;
    if ((rest >> state >> parent) && state != 'Z')
      found.push_back({id, parent, stat->substr(nameStart + 1, nameEnd - nameStart - 1)});
  }
  return found;
}

std::vector<std::string> commandLineOf(int process) {
  const std::string text = readProcFile(procOf(process) / "cmdline").value_or("");
  std::vector<std::string> arguments;
  // A NUL ends each argument: "ls\0-l\0" gives "ls" and "-l", and no empty third, since `at` has
  // then reached the end. An empty argument in the middle is kept, and text without a last NUL is
  // taken to its end.
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\0', at);
    arguments.push_back(text.substr(at, end - at));
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return arguments;
}

std::vector<int> processTree(int root) {
  std::vector<int> tree{root};
  for (const auto& process : processesBelow(root))
    tree.push_back(process.id);
  return tree;
}

std::vector<int> descendantsNamed(int root, std::string_view name) {
  std::vector<int> found;
  for (const auto& process : processesBelow(root))
    if (process.name == name)
      found.push_back(process.id);
  return found;
}

// A number that the kernel has since given to a new process counts as not gone.
bool processGone(int process) {
  const auto stat = readProcFile(procOf(process) / "stat");
  const auto nameEnd = stat ? stat->rfind(") ") : std::string::npos;
  return nameEnd == std::string::npos || stat->compare(nameEnd + 2, 1, "Z") == 0;
}

std::optional<long> residentKib(int process) {
  std::istringstream status(readProcFile(procOf(process) / "status").value_or(""));
  // strtol skips the blanks after the label and stops at the unit, so "VmRSS:   1234 kB" gives
  // 1234.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:"))
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return std::nullopt;
}

std::vector<int> processesWithEnvironmentEntry(const std::string& entry) {
  // The NUL that ends an entry is part of the search, so "A=1" does not match a process that holds
  // "A=10".
  const std::string wanted = entry + '\0';
  std::vector<int> found;
  for (const int id : processIds())
    if (readProcFile(procOf(id) / "environ").value_or("").find(wanted) != std::string::npos)
      found.push_back(id);
  return found;
}

std::set<int> portsListenedOnBy(const std::vector<int>& processes) {
  std::set<std::string> inodes;
  // A socket inherited by a child has the same inode in both processes; the set keeps it once.
  for (const int process : processes)
    inodes.merge(socketInodesOf(process));
  std::set<int> ports;
  for (const auto& listener : listeners())
    if (inodes.contains(listener.inode))
      ports.insert(listener.port);
  return ports;
}

bool anyoneListensOn(int port) {
  for (const auto& listener : listeners())
    if (listener.port == port)
      return true;
  return false;
}

}  // namespace hx::testing_support
