// The Quick Support process record and the holder that shares it between threads.
#pragma once

#include <mutex>

namespace hx {

struct MaydayProcessHolder {
  std::mutex lock;
  // Quick Support is not part of this build yet, so no support process ever runs.
  bool supportRunning() const { return false; }
};

}  // namespace hx
