// "Update now" for the demo: armed from the control listener, it rides on the answer to the agent's next
// report, which makes the stand-in agent tell the program HX_UPDATE_NOW.
#pragma once

#include <atomic>

namespace hx::devservice {

class UpdateTrigger {
 public:
  void arm() { armed_ = true; }
  // Whether it was armed; disarms it, so that one request starts one update.
  bool take() { return armed_.exchange(false); }

 private:
  std::atomic<bool> armed_ = false;
};

}  // namespace hx::devservice
