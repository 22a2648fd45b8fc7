// The tests' build of morvbsl: MORVBSL_TEST_RESTART_SCALE (a number above 0,
// at most 1) shortens the restart wait to that share of the model's reboot
// time, as the simulator's reboot scale shortens its restart. Anything else
// leaves the whole wait.
#include <cstdlib>

#include "restart_wait.h"

double RestartWaitScale() {
  const char* text = std::getenv("MORVBSL_TEST_RESTART_SCALE");
  if (text == nullptr) return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  return end != text && *end == '\0' && scale > 0.0 && scale <= 1.0 ? scale : 1.0;
}
