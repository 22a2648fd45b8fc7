/*
 * The installed program always waits the whole reboot time.
 */
#include "restart_wait.h"

double RestartWaitScale() { return 1.0; }
