// What closing and quitting need from Quick Support, so that a running invitation is revoked first.
#pragma once

namespace hx {

class QuickSupportControl {
 public:
  virtual ~QuickSupportControl() = default;

  enum class SafeStop {
    NotNeeded,  // no support runs, or its revocation is already confirmed
    Started,    // the stop was sent; the revocation is awaited
    Failed,     // the stop could not be sent
    Overdue,    // the support process stopped reading: only ending it is left, so it is offered at once
  };

  // Under the Quick Support process lock: when support runs unconfirmed, stop it keeping the resume of
  // unattended access (close) or, after clearing the resume, without it (quit).
  virtual SafeStop beginSafeClose() = 0;
  virtual SafeStop beginSafeQuit() = 0;

  struct Revocation {
    bool revoked = false;
    bool running = false;
    // The support process itself is gone, even while something it started keeps its output, and so the
    // state's running flag, open.
    bool processEnded = false;
  };
  // Under the process lock and then the state lock.
  virtual Revocation readRevocation() = 0;
};

}  // namespace hx
