/*
 * Reports the process id and names the calling thread.
 */
#include <pthread.h>
#include <unistd.h>

#include <string>

#include "platform/process_info.h"

namespace hx::platform {

unsigned long currentProcessId() {
  return static_cast<unsigned long>(getpid());
}

void nameThisThread(const char* name) {
  // Linux rejects names longer than 15 bytes, so the rest is cut.
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

}  // namespace hx::platform
