// JSON as morvbsl prints it for scripts: fields in the order the README
// lists them, and bytes that are not UTF-8 (an instrument's text fields may
// hold any byte) replaced instead of ending the program.
#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// A whole document, indented, or one line of a stream of objects.
void PrintJsonDocument(const Json& document, std::FILE* out = stdout);
void PrintJsonLine(const Json& object, std::FILE* out = stdout);
