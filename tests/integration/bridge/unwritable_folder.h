// A folder in which nothing can be created, renamed or removed for as long as the object lives, whoever
// runs the test: the mode bits stop an ordinary user, but root passes them, so for root the folder gets the
// immutable attribute instead. Either way the children a test starts are stopped too.
#pragma once

#include <filesystem>

namespace hx::testing_support {

class UnwritableFolder {
 public:
  // Throws std::runtime_error when the folder can't be made unwritable.
  explicit UnwritableFolder(std::filesystem::path folder);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

 private:
  std::filesystem::path folder_;
};

}  // namespace hx::testing_support
