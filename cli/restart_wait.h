// How much of the model's reboot time morvbsl update waits for the
// instrument's restart. The program links restart_wait_full.cpp: a real
// instrument needs the whole wait, and nothing in the user's environment
// changes it. Only the build of the program for the tests
// (tests/cli/restart_wait_for_tests.cpp, never installed) takes a shorter
// share from MORVBSL_TEST_RESTART_SCALE, to meet the simulator's faster restart.
#pragma once

// The share of the reboot time to wait, 0 to 1.
double RestartWaitScale();
