// The development service on the built-in origin, with Alice signed in: her token, and a session that
// holds it, as the bridge's handlers would find it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dev_service.h"
#include "service/account_session_holder.h"

namespace hx {

class SignedInService : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<testing_support::DevService>();
    token_ = service_->signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
    ASSERT_FALSE(token_.empty());
    session_.state.token = token_;
  }

  std::unique_ptr<testing_support::DevService> service_;
  std::string token_;
  AccountSessionHolder session_;
};

}  // namespace hx
