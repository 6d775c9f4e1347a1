// Closing and quitting with the real Quick Support: a running invitation is revoked before the window
// hides or the program ends.
#pragma once

#include <memory>

#include "shell/quick_support_control.h"
#include "support/mayday_process.h"
#include "support/support_history.h"

namespace hx {

class MaydaySupportControl final : public QuickSupportControl {
 public:
  // `history`, when given, learns that the attempt ends because Halvex closes or quits.
  explicit MaydaySupportControl(std::shared_ptr<MaydayProcess> process,
                                std::shared_ptr<SupportHistory> history = {})
      : process_(std::move(process)), history_(std::move(history)) {}

  SafeStop beginSafeClose() override;
  SafeStop beginSafeQuit() override;
  Revocation readRevocation() override;

 private:
  void noteLeaving();

  std::shared_ptr<MaydayProcess> process_;
  std::shared_ptr<SupportHistory> history_;
};

}  // namespace hx
