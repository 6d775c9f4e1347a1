// A pipe made inheritable on purpose, as a careless library might leave one, so that a test can show that
// a child started meanwhile inherits none of it.
#pragma once

#include "platform/child_process.h"

namespace hx::testing_support {

struct StrayPipe {
  platform::PipeEnd readEnd;
  platform::PipeEnd writeEnd;
};

StrayPipe makeInheritablePipe();

}  // namespace hx::testing_support
