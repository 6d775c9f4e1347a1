// Closing and quitting with the real Quick Support: a running invitation is revoked before the window
// hides or the program ends.
#pragma once

#include <memory>

#include "shell/quick_support_control.h"
#include "support/mayday_process.h"

namespace hx {

class MaydaySupportControl final : public QuickSupportControl {
 public:
  explicit MaydaySupportControl(std::shared_ptr<MaydayProcess> process) : process_(std::move(process)) {}

  SafeStop beginSafeClose() override;
  SafeStop beginSafeQuit() override;
  Revocation readRevocation() override;

 private:
  std::shared_ptr<MaydayProcess> process_;
};

}  // namespace hx
