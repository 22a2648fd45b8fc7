// What morvbsl says when a command could not connect to the instrument on a
// port: the same words for identify, settings and restore.
#pragma once

#include <cstdint>
#include <string>

std::string ConnectFailureText(int32_t status, const std::string& port);
