// Saves one account session again and again, as an instance of the program does on sign-in and sign-out,
// so that a test can run two at once: session_saver EMAIL NAME TIMES.
#include <cstdlib>
#include <string>

#include "service/account_session.h"

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  const hx::AppState state{argv[1], argv[2], ""};
  for (int i = std::atoi(argv[3]); i > 0; --i)
    hx::saveAccountSession(state);
  return 0;
}
