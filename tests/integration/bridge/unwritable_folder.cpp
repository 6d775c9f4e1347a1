/*
 * Takes away the right to change a folder on construction and gives it back on destruction. Root
 * gets the immutable attribute and other users lose the write bits. Both ends ask for the
 * effective user, so it must stay the same in between.
 */
#include "unwritable_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace hx::testing_support {

namespace {

namespace fs = std::filesystem;

bool setImmutable(const fs::path& folder, bool immutable) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  int flags = 0;
  bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only this one bit changes; the folder's other attributes are read first and written back as
    // they were.
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(descriptor);
  return done;
}

}  // namespace

UnwritableFolder::UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
  if (geteuid() == 0) {
    if (!setImmutable(folder_, true))
      throw std::runtime_error("can't set the immutable attribute on " + folder_.string());
    return;
  }
  std::error_code error;
  fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, error);
  if (error)
    throw std::runtime_error("can't take write permission from " + folder_.string());
}

UnwritableFolder::~UnwritableFolder() {
  if (geteuid() == 0) {
    setImmutable(folder_, false);
    return;
  }
  // A destructor must not throw, so a failure here is dropped. The owner's write bit is enough for
  // the owner to delete the folder's contents afterwards.
  std::error_code ignored;
  fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ignored);
}

}  // namespace hx::testing_support
