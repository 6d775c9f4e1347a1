// The Quick Support process record and the holder that shares it between threads.
#pragma once

#include <mutex>

#include "common/result.h"

namespace hx {

struct MaydayProcessHolder {
  std::mutex lock;
  // Quick Support is not part of this build yet, so no support process ever runs.
  bool supportRunning() const { return false; }
  // With no support process there is no helper whose access could have been revoked.
  bool revocationConfirmed() const { return false; }
  // Quick Support never pauses the agent yet, so there is no resume mark to clear; sign-out and stopAgent
  // call this so that the mark is honoured once Quick Support lands.
  void clearResumeMark() {}
  // Asks a running support session to stop without resuming the agent. Unreachable while supportRunning()
  // is false; it fails rather than pretending a stop was sent.
  Outcome stopWithoutResume() { return failure("Quick Support is not available in this build"); }
};

}  // namespace hx
