// POSIX back end of calendar time: the re-entrant conversions.
#include "local_time.h"

bool UtcFields(std::time_t t, std::tm* fields) { return gmtime_r(&t, fields) != nullptr; }

bool LocalFields(std::time_t t, std::tm* fields) { return localtime_r(&t, fields) != nullptr; }
