// Win32 back end of calendar time: the C runtime's secure conversions.
#include <ctime>

#include "local_time.h"

bool UtcFields(std::time_t t, std::tm* fields) { return gmtime_s(fields, &t) == 0; }

bool LocalFields(std::time_t t, std::tm* fields) { return localtime_s(fields, &t) == 0; }
